#pragma once

// Pieces shared by the container templates: the element description they
// answer, element meta operations with their defaults, member offsets for
// the description builders and the iteration cursor blocks.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <cstdint>

template <class T>
class Ptr;

// The one description every Ptr<X> element or value shares: Ptr<PtrBase>'s,
// pointer-sized and not serialised.
MetaClassDescription* GetSharedPtrDescription();

template <class T>
struct ContainerElementDescription {
    static MetaClassDescription* Get() { return GetMetaClassDescription<T>(); }
};
template <class X>
struct ContainerElementDescription<Ptr<X>> {
    static MetaClassDescription* Get() { return GetSharedPtrDescription(); }
};

namespace ContainerMeta {

// The element type's own function for id, else the fallback.
inline MetaOperation ElementOperation(MetaClassDescription* element, int32_t id, MetaOperation fallback) {
    const MetaOperation own = element ? element->GetOperation(id) : nullptr;
    return own ? own : fallback;
}

// SerializeFinish of every element in order: 1 when every call gave 1.
template <class Range>
int32_t FinishElements(Range& elements, MetaClassDescription* elementType, void* stream) {
    const MetaOperation finish = ElementOperation(elementType, eMetaOpSerializeFinish, &MetaOperation_SerializeFinish);
    bool allDone = true;
    for (auto& element : elements)
        allDone &= finish(&element, elementType, nullptr, stream) == 1;
    return allDone ? 1 : 0;
}

// Pairwise Equivalence of two element ranges of the same length, in order;
// false at the first pair that differs.
template <class Range>
bool ElementsEquivalent(Range& elements, const Range& others, MetaClassDescription* elementType) {
    const MetaOperation equivalence = ElementOperation(elementType, eMetaOpEquivalence, &MetaOpEquivalenceDefault);
    auto other = others.begin();
    for (auto& element : elements) {
        MetaEquivalenceRecord pair{false, &*other};
        equivalence(&element, elementType, nullptr, &pair);
        if (!pair.mbEqual)
            return false;
        ++other;
    }
    return true;
}

// Byte offset of a sub-object or member inside an object.
inline uint32_t OffsetWithin(const void* object, const void* part) {
    return uint32_t(static_cast<const char*>(part) - static_cast<const char*>(object));
}

// Fills a static member record.
void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, uint32_t flags,
               MetaClassDescription* type);
// Fills a static operation record and installs it.
void Install(MetaClassDescription& description, MetaOperationDescription& record, int32_t id, MetaOperation fn);

} // namespace ContainerMeta

namespace ContainerIteration {
// A cursor block of the engine heap, and its release function.
void* AllocCursor(size_t size);
void FreeCursor(void* cursor);
} // namespace ContainerIteration
