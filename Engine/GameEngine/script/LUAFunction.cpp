#include "GameEngine/script/LUAFunction.h"

#include "GameEngine/core/String.h"

#include <new>

void* LUAFunction::operator new(size_t size) { return ::operator new(size); }
void LUAFunction::operator delete(void* block) { ::operator delete(block); }
LUAFunction::LUAFunction() = default;
LUAFunction::LUAFunction(int) {}
LUAFunction::LUAFunction(lua_State*, int) {}
LUAFunction::LUAFunction(const String&) {}
LUAFunction::~LUAFunction() = default;
bool LUAFunction::Equals(const FunctionBase*) const { return false; }
MetaClassDescription* LUAFunction::GetArgType1() const { return nullptr; }
void LUAFunction::Call(void*, MetaClassDescription*) {}
void LUAFunction::SetFromStack(lua_State*, int) {}
void LUAFunction::SetFunctionName(const String&) {}
void LUAFunction::ReleaseReference() {}
void LUAFunction::ReleaseAllReferences() {}
uint32_t LUAFunction::GetCount() { return 0; }
void LUAFunction::InstallCallbackFactory() {}

void* LUAPropertyKeyCallback::operator new(size_t size) { return ::operator new(size); }
void LUAPropertyKeyCallback::operator delete(void* block) { ::operator delete(block); }
LUAPropertyKeyCallback::LUAPropertyKeyCallback() = default;
LUAPropertyKeyCallback::~LUAPropertyKeyCallback() = default;
bool LUAPropertyKeyCallback::Equals(const FunctionBase*) const { return false; }
MetaClassDescription* LUAPropertyKeyCallback::GetArgType1() const { return nullptr; }
void LUAPropertyKeyCallback::Call(void*, MetaClassDescription*) {}
void LUAPropertyKeyCallback::ReleaseReference() {}
void LUAPropertyKeyCallback::SetPropertySet(PropertySet*) {}
void LUAPropertyKeyCallback::DetachAllFromSet(PropertySet*) {}
uint32_t LUAPropertyKeyCallback::GetCount() { return 0; }
void LUAPropertyKeyCallback::InstallSetDetacher() {}
