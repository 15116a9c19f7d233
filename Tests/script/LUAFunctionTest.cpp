/*
 * Checks that Lua functions wrapped as engine callbacks receive the right value, compare equal by
 * what they refer to, and let go of their references. The fixture first loads a few global Lua
 * functions that note their calls in Lua variables. The tests then call through the C++ objects
 * and read those variables back from the same Lua state. Key callbacks are attached to property
 * sets, and instance counts show when they are destroyed.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LUAFunction.h"

#include <lua.hpp>

#include <functional>
#include <memory>

namespace LuaFunctionTest {

using ScriptTest::RunLua;

class LUAFunctionTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        // The base class has to come first, as the script below needs the Lua state to exist.
        ScriptTest::ScriptFixture::SetUp();
        // A failure here is fatal inside SetUp, so the test body is not run without these
        // functions. The function record appends to a table, so a nil argument would not raise the
        // count; keyCalls does not exist until onKey first runs.
        ASSERT_TRUE(RunLua(R"(
            calls = {}
            function record(value) calls[#calls + 1] = value end
            function other() end
            function onKey(key, value) keyCalls = (keyCalls or 0) + 1; keyValue = value; keyName = key end
        )", "functions.lua"));
    }

    // The number of calls `record` has seen and the last value it got.
    int CallCount() { return Global("#calls"); }
    // Runs the expression as a chunk and returns its result as an integer. A variable that was
    // never set reads as 0. The whole Lua stack is cleared afterwards, so values pushed before the
    // call do not survive it.
    int Global(const char* expression) {
        const std::string code = std::string("return ") + expression;
        luaL_dostring(L, code.c_str());
        const int value = int(lua_tonumber(L, -1));
        lua_settop(L, 0);
        return value;
    }

    // A script key callback on `set` for `key`, referencing the global
    // function `name` ("" for none), attached as the script functions do.
    static LUAPropertyKeyCallback* AttachKeyCallback(PropertySet* set, Symbol key, const char* name) {
        // The set holds the callback once it is added, so the returned pointer must not be deleted
        // by the test and is valid only while the callback stays attached. The callback also knows
        // its set and key, which lets it detach itself when it is destroyed.
        LUAPropertyKeyCallback* const callback = new LUAPropertyKeyCallback();
        callback->SetFunctionName(String(name));
        callback->SetKey(key, GetMetaClassDescription<float>());
        callback->SetPropertySet(set);
        set->AddKeyCallback(key, callback);
        return callback;
    }
};

// Any other kind of callback.
struct PlainCallback : FunctionBase {
    // Equal to itself only, so it can stand for a callback of a foreign type in the equality
    // table.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override {}
};

TEST_F(LUAFunctionTest, EveryWayOfMakingOneCallsTheFunctionWithTheValue) {
    struct Case {
        const char* name;
        std::function<LUAFunction*()> make;
    };
    // In the rows that use the stack, the function is popped right after the callback is made. The
    // later call works only if the callback took a reference of its own.
    const Case cases[] = {
        {"global name", [] { return new LUAFunction(String("record")); }},
        {"engine stack index",
         [this] {
             lua_getglobal(L, "record");
             LUAFunction* const made = new LUAFunction(-1);
             lua_pop(L, 1);
             return made;
         }},
        {"state and index",
         [this] {
             lua_getglobal(L, "record");
             LUAFunction* const made = new LUAFunction(L, lua_gettop(L));
             lua_pop(L, 1);
             return made;
         }},
        {"set from stack",
         [this] {
             LUAFunction* const made = new LUAFunction();
             lua_getglobal(L, "record");
             made->SetFromStack(L, -1);
             lua_pop(L, 1);
             return made;
         }},
    };
    int expectedCalls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<LUAFunction> function(c.make());
        ASSERT_NE(function->GetReference(), -1);
        // Differs in each round, 40 to 43, so a value left over from an earlier call cannot pass
        // for the new one.
        int32_t value = 40 + expectedCalls;
        function->Call(&value, GetMetaClassDescription<int32_t>());
        ++expectedCalls;
        EXPECT_EQ(CallCount(), expectedCalls);
        EXPECT_EQ(Global("calls[#calls]"), value);
        EXPECT_EQ(lua_gettop(L), 0) << "a call leaves the stack as it was";
    }
}

TEST_F(LUAFunctionTest, CallbackListsMakeScriptCallbacks) {
    CallbackList list;
    EXPECT_TRUE(list.AddLuaFunction("record"));
    lua_getglobal(L, "record");
    // The function stays on the stack after this call, and the next line takes the same one by its
    // absolute index.
    EXPECT_TRUE(list.AddLuaFunction(-1));
    EXPECT_TRUE(list.AddLuaFunction(L, lua_gettop(L)));
    lua_settop(L, 0);
    int32_t value = 3;
    // Call returns how many callbacks ran. All three refer to the same function, and the list must
    // keep them apart rather than merge them.
    EXPECT_EQ(list.Call(&value, GetMetaClassDescription<int32_t>()), 3u);
    EXPECT_EQ(CallCount(), 3);
}

TEST_F(LUAFunctionTest, MissingFunctionCallsNothing) {
    LUAFunction undefined(String("noSuchFunction"));
    LUAFunction named(String("record"));
    // This one starts with a valid function and must lose its reference when the name is replaced.
    named.SetFunctionName(String());
    LUAFunction fromNil;
    lua_pushnil(L);
    fromNil.SetFromStack(L, -1);
    lua_settop(L, 0);
    for (LUAFunction* function : {&undefined, &named, &fromNil}) {
        EXPECT_EQ(function->GetReference(), -1);
        int32_t value = 1;
        function->Call(&value, GetMetaClassDescription<int32_t>());
    }
    EXPECT_EQ(CallCount(), 0);
    // Calling without a function is silent: no script error is reported and the value is simply
    // dropped.
    EXPECT_EQ(ScriptTest::CountReports(*mpConsole, "ScriptError"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LUAFunctionTest, ArgumentTypes) {
    LUAFunction function(String("record"));
    EXPECT_EQ(function.GetArgType1(), GetMetaClassDescription<LUAFunction>());
    PropertySet set;
    LUAPropertyKeyCallback* const callback = AttachKeyCallback(&set, Symbol("Health"), "onKey");
    EXPECT_EQ(callback->GetArgType1(), GetMetaClassDescription<float>()) << "a key callback takes its key's type";
}

TEST_F(LUAFunctionTest, Equality) {
    PropertySet setA;
    PropertySet setB;
    const Symbol x("X");
    const Symbol y("Y");
    // Two separate references to one function. They must compare equal, so equality has to look at
    // the function behind each reference.
    LUAFunction record1(String("record"));
    LUAFunction record2(String("record"));
    LUAFunction other(String("other"));
    LUAFunction none1;
    // The name is not defined in the script, so this callback has no function, just like the one
    // made without a name.
    LUAFunction none2(String("noSuchFunction"));
    PlainCallback plain;
    LUAPropertyKeyCallback* const keyAX1 = AttachKeyCallback(&setA, x, "onKey");
    LUAPropertyKeyCallback* const keyAX2 = AttachKeyCallback(&setA, x, "onKey");
    LUAPropertyKeyCallback* const keyAXOther = AttachKeyCallback(&setA, x, "other");
    LUAPropertyKeyCallback* const keyAY = AttachKeyCallback(&setA, y, "onKey");
    LUAPropertyKeyCallback* const keyBX = AttachKeyCallback(&setB, x, "onKey");
    struct Case {
        const FunctionBase* a;
        const FunctionBase* b;
        bool equal;
        const char* what;
    };
    const Case cases[] = {
        {&record1, &record2, true, "two references to one function"},
        {&record1, &record1, true, "itself"},
        {&record1, &other, false, "another function"},
        {&none1, &none2, true, "two callbacks without a function"},
        {&none1, &record1, false, "none and one"},
        {&record1, &plain, false, "another kind of callback"},
        {keyAX1, keyAX2, true, "same set, key and function"},
        {keyAX1, keyAXOther, false, "another function on the same key"},
        {keyAX1, keyAY, false, "another key"},
        {keyAX1, keyBX, false, "another set"},
        {keyAX1, &record1, false, "a key callback is equal to key callbacks only"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->Equals(c.b), c.equal) << c.what;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LUAFunctionTest, KeyCallbackGetsTheKeyAndItsCurrentValue) {
    PropertySet set;
    const Symbol key("Health");
    // Set before the callback is attached, so this change must not be counted; only the change to
    // 6 may reach the script.
    set.SetKeyValue<float>(key, 5.0f);
    AttachKeyCallback(&set, key, "onKey");
    set.SetKeyValue<float>(key, 6.0f);
    // Runs the callbacks that are waiting, and so has to come before the Lua variables are read.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Global("keyCalls"), 1);
    EXPECT_EQ(Global("keyValue"), 6);
    EXPECT_TRUE(RunLua(R"(assert(keyName ~= nil, "the key name is the first argument"))", "key_name.lua"));
}

// Two callbacks without a function on one set and key are equal; releasing
// one must remove that one and leave the other attached, whichever was
// added first.
TEST_F(LUAFunctionTest, ReleasingAKeyCallbackRemovesThatVeryCallback) {
    const Symbol key("Health");
    for (const int released : {0, 1}) {
        SCOPED_TRACE(released == 0 ? "the first added" : "the second added");
        PropertySet set;
        LUAPropertyKeyCallback* const callbacks[2] = {AttachKeyCallback(&set, key, ""),
                                                      AttachKeyCallback(&set, key, "")};
        // Being equal is what makes the case hard: a removal that searched by equality would take
        // the first match, which is the wrong one when the second is released.
        ASSERT_TRUE(callbacks[0]->Equals(callbacks[1]));
        LUAPropertyKeyCallback* const kept = callbacks[1 - released];
        const uint32_t functionsBefore = LUAFunction::GetCount();
        callbacks[released]->ReleaseReference();   // destroys it
        // Key callbacks are counted among the Lua functions too, so destroying one lowers both
        // counts.
        EXPECT_EQ(LUAFunction::GetCount(), functionsBefore - 1);
        EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 1u);
        // Removal by target is removal by identity: only the kept one is left.
        EXPECT_TRUE(set.RemoveCallbacksOf(kept, key));
        EXPECT_FALSE(set.HasKeyCallback(key, nullptr));
        EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 0u);
    }
}

TEST_F(LUAFunctionTest, ReleaseAllDropsEveryReferenceAndDetachesKeyCallbacks) {
    PropertySet set;
    PropertySet* const doomed = new PropertySet();
    const Symbol key("Health");
    LUAFunction plain(String("record"));
    AttachKeyCallback(&set, key, "onKey");
    // Both key callbacks are made between the two plain ones, so the release has to cope with
    // objects that destroy themselves while others remain.
    AttachKeyCallback(&set, key, "onKey");
    LUAFunction later(String("other"));
    AttachKeyCallback(doomed, key, "onKey");
    delete doomed;   // its callbacks die with it
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 2u);

    LUAFunction::ReleaseAllReferences();
    EXPECT_EQ(plain.GetReference(), -1);
    EXPECT_EQ(later.GetReference(), -1);
    EXPECT_FALSE(set.HasKeyCallback(key, nullptr)) << "attached key callbacks removed themselves";
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 0u);
    // The two that remain are the local objects plain and later, which outlive the release but no
    // longer refer to a function.
    EXPECT_EQ(LUAFunction::GetCount(), 2u);

    int32_t value = 1;
    plain.Call(&value, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(CallCount(), 0) << "a released function calls nothing";
}

}  // namespace LuaFunctionTest
