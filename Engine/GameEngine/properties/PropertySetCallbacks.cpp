#include "GameEngine/properties/PropertySetInternal.h"

#include "GameEngine/containers/Set.h"

void PropertySet::AddKeyCallback(Symbol, FunctionBase*) {}
bool PropertySet::RemoveKeyCallback(Symbol, const FunctionBase*) { return false; }
bool PropertySet::HasKeyCallback(Symbol, const FunctionBase*) { return false; }
bool PropertySet::RemoveCallbacksOf(void*, Symbol) { return false; }
void PropertySet::CallAllCallbacks(void*) {}
void PropertySet::CallCallbacksOfTargets(const Set<void*, std::less<void*>>&) {}
int32_t PropertySet::CallCallbacksOfKey(Symbol) { return 0; }
void PropertySet::MarkKeyModified(Symbol) {}
void PropertySet::NotifyKeyChanged(int32_t, PropertySet*, KeyInfo*) {}
int32_t PropertySet::CallModifiedKeyCallbacks(bool) { return 0; }
FunctionBase* PropertySet::CreateKeyFunction(Symbol) { return nullptr; }
void PropertySet::DetachScriptKeyCallbacks() {}
void PropertySet::ClearKeyCallbacks() {}
void PropertySet::ProcessPendingCallbacks() {}
uint32_t PropertySet::GetFlushCount() { return 0; }
uint32_t PropertySet::GetPendingQueueLength() { return 0; }
void PropertySet::SetUnchangedWritesNotify(bool) {}
bool PropertySet::GetUnchangedWritesNotify() { return false; }
void PropertySet::SetScriptCallbackDetacher(ScriptCallbackDetacher) {}
void PropertySetCallbackState::OnDestroy(PropertySet*) {}
