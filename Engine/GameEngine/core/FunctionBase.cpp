/*
 * Supplies what a concrete callable gets when it overrides nothing: no target, no argument types,
 * hash 0 and multi-argument calls that do nothing, with its memory from the engine heap.
 */
#include "GameEngine/core/FunctionBase.h"

#include "GameEngine/core/EngineHeap.h"

// Being virtual, it lets a delete through a base pointer reach the concrete class's own operator
// delete.
FunctionBase::~FunctionBase() = default;

void* FunctionBase::GetTarget() const {
    return nullptr;
}

size_t FunctionBase::GetHash() const {
    return 0;
}

MetaClassDescription* FunctionBase::GetArgType1() const {
    return nullptr;
}

MetaClassDescription* FunctionBase::GetArgType2() const {
    return nullptr;
}

MetaClassDescription* FunctionBase::GetArgType3() const {
    return nullptr;
}

MetaClassDescription* FunctionBase::GetArgType4() const {
    return nullptr;
}

void FunctionBase::Call(void*, MetaClassDescription*, void*, MetaClassDescription*, void*, MetaClassDescription*,
                        void*, MetaClassDescription*) {}

void FunctionBase::Call(void*, MetaClassDescription*, void*, MetaClassDescription*, void*,
                        MetaClassDescription*) {}

void FunctionBase::Call(void*, MetaClassDescription*, void*, MetaClassDescription*) {}

// Because of noexcept, a null result skips the constructor.
void* FunctionBase::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size));
}

void FunctionBase::operator delete(void* block) {
    EngineHeap::Free(block);
}
