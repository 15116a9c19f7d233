#pragma once

// Lua functions held as engine callbacks: a registry reference of the
// engine's state (-1 for none). Every LUAFunction is on one global list so
// that all references can be released before the state closes.
// LUAPropertyKeyCallback is a script key callback on a property set.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/Symbol.h"

struct lua_State;
class String;
class PropertySet;

class LUAFunction : public FunctionBase {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);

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

    // Installs the factory that CallbackList uses for script callbacks.
    static void InstallCallbackFactory();

protected:
    LUAFunction* mpPrevFunction = nullptr;
    LUAFunction* mpNextFunction = nullptr;
    int mReference = -1;
};

class LUAPropertyKeyCallback : public LUAFunction {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);

    LUAPropertyKeyCallback();
    ~LUAPropertyKeyCallback() override;

    bool Equals(const FunctionBase* other) const override;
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
    // Installs DetachAllFromSet as the property sets' script detacher.
    static void InstallSetDetacher();

private:
    LUAPropertyKeyCallback* mpPrevKeyCallback = nullptr;
    LUAPropertyKeyCallback* mpNextKeyCallback = nullptr;
    Symbol mKey;
    MetaClassDescription* mpKeyType = nullptr;
    PropertySet* mpSet = nullptr;
};
