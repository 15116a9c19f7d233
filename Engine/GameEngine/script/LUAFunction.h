#pragma once

// Lua functions held as engine callbacks: a registry reference of the
// engine's state (-1 for none). Every LUAFunction is on one global list so
// that all references can be released before the state closes.
// LUAPropertyKeyCallback is a script key callback on a property set.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

struct lua_State;
class String;
class PropertySet;

class LUAFunction : public FunctionBase, public ListNode<LUAFunction> {
public:
    // Blocks of the "LUAFunction" pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    LUAFunction();
    // The value at a stack index of the engine's state, or of `L`.
    explicit LUAFunction(int stackIndex);
    LUAFunction(lua_State* L, int stackIndex);
    // A global function by name.
    explicit LUAFunction(const String& globalName);
    ~LUAFunction() override;

    bool Equals(const FunctionBase* other) const override;
    MetaClassDescription* GetArgType1() const override;
    void Call(void* value, MetaClassDescription* type) override;

    virtual void SetFromStack(lua_State* L, int index);
    virtual void SetFunctionName(const String& name);
    virtual void ReleaseReference();

    int GetReference() const { return mReference; }
    static void ReleaseAllReferences();
    static uint32_t GetCount();

protected:
    int mReference = -1;
};

class LUAPropertyKeyCallback : public LUAFunction, public ListNode<LUAPropertyKeyCallback> {
public:
    // Blocks of the "LUAPropertyKeyCallback" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    LUAPropertyKeyCallback();
    ~LUAPropertyKeyCallback() override;

    bool Equals(const FunctionBase* other) const override;
    // Itself: a set removes exactly this callback through its target.
    void* GetTarget() const override;
    MetaClassDescription* GetArgType1() const override;
    void Call(void* value, MetaClassDescription* type) override;
    void ReleaseReference() override;

    // Attaches to a set: sets its flag 0x200000 and joins the list of script
    // key callbacks.
    void SetPropertySet(PropertySet* set);
    PropertySet* GetPropertySet() const { return mpSet; }
    void SetKey(Symbol key, MetaClassDescription* type) {
        mKey = key;
        mpKeyType = type;
    }
    Symbol GetKey() const { return mKey; }

    // Detaches every script key callback of a set (the set is going away).
    static void DetachAllFromSet(PropertySet* set);
    static uint32_t GetCount();

private:
    Symbol mKey;
    MetaClassDescription* mpKeyType = nullptr;
    PropertySet* mpSet = nullptr;
};

ENGINE_CLASS_TYPE_NAME(LUAFunction);
ENGINE_CLASS_TYPE_NAME(LUAPropertyKeyCallback);
