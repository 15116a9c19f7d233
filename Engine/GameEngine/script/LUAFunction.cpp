/*
 * Keeps Lua functions alive for engine callbacks by holding each as an integer reference in the
 * Lua registry. Constructors and setters turn a stack value or a global into a reference, Call
 * pushes the referenced value with its arguments and hands it to ScriptManager, and release gives
 * the registry slot back. Two lists carry the shared state: one holds every LUAFunction, the other
 * just the key callbacks that currently have a set. Releasing an attached key callback also
 * removes it from its set, which destroys it, so code that releases through the virtual method
 * must not touch the object afterwards.
 */
#include "GameEngine/script/LUAFunction.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

static_assert(sizeof(LUAFunction) == kLUAFunctionBlockSize, "the \"LUAFunction\" pool serves this class");
static_assert(sizeof(LUAPropertyKeyCallback) == kLUAPropertyKeyCallbackBlockSize,
              "the \"LUAPropertyKeyCallback\" pool serves this class");

namespace LUAFunctionDetail {

BlockPool* FunctionPool() {
    // Looked up once and the result is kept, so the pool has to be registered before the first
    // callback is allocated.
    static BlockPool* const pool = BlockPool::FindByName("LUAFunction");
    return pool;
}

BlockPool* KeyCallbackPool() {
    static BlockPool* const pool = BlockPool::FindByName("LUAPropertyKeyCallback");
    return pool;
}

// A registry reference to the value at `index` of L; nil gives -1.
int ReferenceValueAt(lua_State* L, int index) {
    if (!L)
        return -1;
    // luaL_ref pops the value it stores, so a copy is pushed for it and the caller's stack stays
    // as it was.
    lua_pushvalue(L, index);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    return reference == LUA_REFNIL ? -1 : reference;
}

// Every LUAFunction, and every script key callback attached to a set. Made on
// first use, so they exist before any static callback is.
LinkedList<LUAFunction>& AllFunctions() {
    static LinkedList<LUAFunction> list;
    return list;
}

LinkedList<LUAPropertyKeyCallback>& AttachedKeyCallbacks() {
    static LinkedList<LUAPropertyKeyCallback> list;
    return list;
}

// Calls the referenced function with the arguments that `pushArguments`
// pushes, and leaves the stack as it was. The call may destroy the callback
// that asked for it: nothing of it is touched afterwards.
template <class PushArguments>
void CallReferenced(int reference, const PushArguments& pushArguments) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (reference == -1 || !L)
        return;
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    // Taken before the arguments are pushed, as their number differs by caller. With 3 values on
    // the stack the function sits at 4, a key callback's two arguments at 5 and 6, and the final
    // settop(3) drops whatever is left.
    const int function = lua_gettop(L);
    pushArguments(L);
    ScriptManager::CallFunctionAt(L, function);
    lua_settop(L, base);
}

}  // namespace LUAFunctionDetail

using namespace LUAFunctionDetail;

// ---- LUAFunction ---------------------------------------------------------------------------

void* LUAFunction::operator new(size_t size) noexcept {
    // As this operator is noexcept, a null block makes the new expression yield null without
    // running the constructor; callers must test for it.
    return ScriptInternal::AllocPooled(FunctionPool(), size, "LUAFunction");
}

void LUAFunction::operator delete(void* block) noexcept { ScriptInternal::FreePooled(FunctionPool(), block); }

LUAFunction::LUAFunction() { AllFunctions().PushBack(this); }

LUAFunction::LUAFunction(int stackIndex) : LUAFunction() {
    mReference = ReferenceValueAt(ScriptManager::GetLuaState(), stackIndex);
}

LUAFunction::LUAFunction(lua_State* L, int stackIndex) : LUAFunction() {
    mReference = ReferenceValueAt(L, stackIndex);
}

LUAFunction::LUAFunction(const String& globalName) : LUAFunction() { LUAFunction::SetFunctionName(globalName); }

// A callback dropped by its holder gives its registry slot back.
LUAFunction::~LUAFunction() {
    // Only the registry slot is given back here. The set removal in the key callback's override
    // must not run on an object already being destroyed.
    LUAFunction::ReleaseReference();
    AllFunctions().Remove(this);
}

bool LUAFunction::Equals(const FunctionBase* other) const {
    const LUAFunction* const function = dynamic_cast<const LUAFunction*>(other);
    if (!function)
        return false;
    // Also true when both are -1: two empty callbacks are equal.
    if (function->mReference == mReference)
        return true;
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || mReference == -1 || function->mReference == -1)
        return false;
    // Each luaL_ref takes its own slot, so one function registered twice may have references 7 and
    // 9. The values themselves decide then, compared raw so that no script metamethod runs.
    lua_rawgeti(L, LUA_REGISTRYINDEX, mReference);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function->mReference);
    const bool equal = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return equal;
}

MetaClassDescription* LUAFunction::GetArgType1() const { return GetMetaClassDescription<LUAFunction>(); }

void LUAFunction::Call(void* value, MetaClassDescription* type) {
    CallReferenced(mReference, [&](lua_State* L) { ScriptManager::PushValue(L, value, type); });
}

void LUAFunction::SetFromStack(lua_State* L, int index) {
    // Named with its class on purpose: a virtual call on an attached key callback would destroy
    // this object before the new reference is stored.
    LUAFunction::ReleaseReference();
    mReference = ReferenceValueAt(L, index);
}

void LUAFunction::SetFunctionName(const String& name) {
    LUAFunction::ReleaseReference();
    lua_State* const L = ScriptManager::GetLuaState();
    // Tested after the release, so an empty name clears the callback.
    if (name.empty() || !L)
        return;
    // An undefined global pushes nil, which ends as -1. The pop below removes the original, since
    // ReferenceValueAt works on a copy.
    lua_getglobal(L, name.c_str());
    mReference = ReferenceValueAt(L, -1);
    lua_pop(L, 1);
}

void LUAFunction::ReleaseReference() {
    if (mReference != -1)
        ScriptManager::ReleaseReference(mReference);
    mReference = -1;
}

void LUAFunction::ReleaseAllReferences() {
    // A key callback's release destroys it: the next one is taken first.
    LUAFunction* next = nullptr;
    for (LUAFunction* function = AllFunctions().GetHead(); function; function = next) {
        next = LinkedList<LUAFunction>::Next(function);
        // Virtual on purpose: a plain callback stays on the list with -1, while an attached key
        // callback leaves its set and is destroyed.
        function->ReleaseReference();
    }
}

uint32_t LUAFunction::GetCount() { return AllFunctions().GetCount(); }

// ---- LUAPropertyKeyCallback --------------------------------------------------------------------

void* LUAPropertyKeyCallback::operator new(size_t size) noexcept {
    return ScriptInternal::AllocPooled(KeyCallbackPool(), size, "LUAPropertyKeyCallback");
}

void LUAPropertyKeyCallback::operator delete(void* block) noexcept {
    ScriptInternal::FreePooled(KeyCallbackPool(), block);
}

LUAPropertyKeyCallback::LUAPropertyKeyCallback() = default;

LUAPropertyKeyCallback::~LUAPropertyKeyCallback() {
    // A callback is on the attached list exactly while mpSet is non-null; every change of mpSet
    // keeps the two in step.
    if (mpSet)
        AttachedKeyCallbacks().Remove(this);
    mpSet = nullptr;
}

bool LUAPropertyKeyCallback::Equals(const FunctionBase* other) const {
    const LUAPropertyKeyCallback* const callback = dynamic_cast<const LUAPropertyKeyCallback*>(other);
    // One function watching two keys, or the same key in two sets, makes different callbacks.
    if (!callback || callback->mKey != mKey || callback->mpSet != mpSet)
        return false;
    return LUAFunction::Equals(other);
}

void* LUAPropertyKeyCallback::GetTarget() const { return const_cast<LUAPropertyKeyCallback*>(this); }

MetaClassDescription* LUAPropertyKeyCallback::GetArgType1() const { return mpKeyType; }

// The given value is not used: the function gets the key and its current value.
void LUAPropertyKeyCallback::Call(void*, MetaClassDescription*) {
    CallReferenced(mReference, [this](lua_State* L) {
        ScriptManager::PushValue(L, &mKey, GetMetaClassDescription<Symbol>());
        if (mpSet)
            ScriptManager::PushPropertyValue(L, mpSet, mKey, true);
        else
            lua_pushnil(L);
    });
}

void LUAPropertyKeyCallback::ReleaseReference() {
    // The reference goes first and becomes -1, so the destructor that the removal below triggers
    // finds nothing left to release. mpSet stays set for that destructor, which uses it to leave
    // the attached list.
    LUAFunction::ReleaseReference();
    PropertySet* const set = mpSet;
    if (!set)
        return;
    // Removes this very callback (its target is itself) and destroys it:
    // nothing may touch it afterwards.
    set->RemoveCallbacksOf(this, mKey);
}

void LUAPropertyKeyCallback::SetPropertySet(PropertySet* set) {
    // Leaving the list first keeps the callback on it once when it moves from one set to another.
    // The old set's own callbacks are not changed here.
    if (mpSet)
        AttachedKeyCallbacks().Remove(this);
    mpSet = set;
    if (!set)
        return;
    set->SetFlags(PropertySet::eFlag_ScriptKeyCallbacks);
    AttachedKeyCallbacks().PushBack(this);
}

// Clears the pointers without releasing the Lua references, so a later ReleaseReference gives back
// its slot and does not reach into a set that is gone.
void LUAPropertyKeyCallback::DetachAllFromSet(PropertySet* set) {
    LUAPropertyKeyCallback* next = nullptr;
    for (LUAPropertyKeyCallback* callback = AttachedKeyCallbacks().GetHead(); callback; callback = next) {
        next = LinkedList<LUAPropertyKeyCallback>::Next(callback);
        if (callback->mpSet == set) {
            AttachedKeyCallbacks().Remove(callback);
            callback->mpSet = nullptr;
        }
    }
}

uint32_t LUAPropertyKeyCallback::GetCount() { return AttachedKeyCallbacks().GetCount(); }

