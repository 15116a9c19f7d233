/*
 * Checks how LuaRegistryRef holds Lua values in numbered slots: sharing on copy, freeing on
 * release, reuse, and behaviour across a restart. The fixture records the slot count at the start,
 * so tests can compare against it and detect a leaked or doubly freed slot. RefTo turns a Lua
 * expression into a reference with a clean stack, and PushedText reads one back as text. The tests
 * share the state pointer L, which has to be renewed when a test restarts scripting.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/script/LuaRegistryRef.h"

#include <lua.hpp>

#include <vector>

namespace {

using ScriptTest::RunLua;

class LuaRegistryRefTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptTest::ScriptFixture::SetUp();
        // Taken after the base set-up, so slots already in use by then do not count against a
        // test.
        mBaseSlots = LuaRegistryRef::GetUsedSlotCount();
    }
    // A reference to the result of a Lua expression.
    LuaRegistryRef RefTo(const char* expression) {
        const std::string code = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << expression;
        LuaRegistryRef reference;
        reference.Set(L, -1);
        // Emptying the stack leaves the reference as the holder of the value, which the collection
        // test depends on.
        lua_settop(L, 0);
        return reference;
    }
    std::string PushedText(const LuaRegistryRef& reference) {
        reference.Push(L);
        const char* const text = lua_tostring(L, -1);
        // lua_tostring gives null for nil, and the text is copied before the pop because Lua may
        // collect the string afterwards.
        const std::string result = text ? text : "<nil>";
        lua_pop(L, 1);
        return result;
    }
    uint32_t mBaseSlots = 0;
};

TEST_F(LuaRegistryRefTest, NilGivesAnEmptyReference) {
    for (const char* expression : {"nil", "(nil)"}) {
        LuaRegistryRef reference = RefTo(expression);
        EXPECT_FALSE(reference.IsSet());
        // Slot 0 stands for an empty reference, so nil uses no slot and the count stays at its
        // base.
        EXPECT_EQ(reference.GetSlot(), 0);
        EXPECT_TRUE(reference.IsNil(L));
        reference.Push(L);
        EXPECT_TRUE(lua_isnil(L, -1));
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
    }
    EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), mBaseSlots);
}

TEST_F(LuaRegistryRefTest, CopiesShareOneSlotFreedOnceAndReused) {
    LuaRegistryRef first = RefTo("'shared'");
    const int32_t slot = first.GetSlot();
    EXPECT_GE(slot, 1);
    {
        LuaRegistryRef copied(first);
        LuaRegistryRef viaCopy;
        viaCopy.Copy(first);
        LuaRegistryRef viaAssign;
        viaAssign = copied;
        for (const LuaRegistryRef* r : {&copied, &viaCopy, &viaAssign}) {
            EXPECT_EQ(r->GetSlot(), slot);
            EXPECT_EQ(PushedText(*r), "shared");
        }
        // Four references are alive here, yet they add just one slot.
        EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), mBaseSlots + 1);
        // The destructor at the closing brace must not give up the share a second time, or first
        // would lose its value.
        viaCopy.Release();   // explicit release, then the destructor
    }
    EXPECT_EQ(PushedText(first), "shared") << "the last copy still holds the value";
    first.Reset();
    EXPECT_FALSE(first.IsSet());
    EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), mBaseSlots);

    const LuaRegistryRef next = RefTo("'next'");
    EXPECT_EQ(next.GetSlot(), slot);
    EXPECT_EQ(PushedText(next), "next");
}

// Freed slots come back newest first; new slots are appended after them.
TEST_F(LuaRegistryRefTest, FreeListReturnsTheLastFreedSlotFirst) {
    std::vector<LuaRegistryRef> refs;
    for (const char* value : {"1", "2", "3"})
        refs.push_back(RefTo(value));
    const int32_t a = refs[0].GetSlot(), b = refs[1].GetSlot(), c = refs[2].GetSlot();
    // Freeing b and then a puts a at the head of the free list, so the next three live references
    // get a, b and a new slot above c.
    refs[1].Release();
    refs[0].Release();
    EXPECT_EQ(RefTo("4").GetSlot(), a);   // the temporary frees it again at once
    const LuaRegistryRef x = RefTo("5");
    const LuaRegistryRef y = RefTo("6");
    const LuaRegistryRef z = RefTo("7");
    EXPECT_EQ(x.GetSlot(), a);
    EXPECT_EQ(y.GetSlot(), b);
    EXPECT_GT(z.GetSlot(), c);
    EXPECT_EQ(PushedText(refs[2]), "3");
    EXPECT_EQ(PushedText(y), "6");
}

TEST_F(LuaRegistryRefTest, AssignReleasesTheOldSlotOnly) {
    LuaRegistryRef a = RefTo("'a'");
    LuaRegistryRef b = RefTo("'b'");
    const uint32_t used = LuaRegistryRef::GetUsedSlotCount();
    // Self-assignment has to keep the slot. The next line then frees the old slot of a and shares
    // that of b, so two used slots become one.
    a.Assign(a);
    a = b;
    EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), used - 1);
    a.Assign(b);
    EXPECT_EQ(PushedText(a), "b");
    b.Reset();
    EXPECT_EQ(PushedText(a), "b");
    EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), used - 1);
}

// A referenced value stays alive without any other holder; releasing the
// last reference lets the collector take it.
TEST_F(LuaRegistryRefTest, ReferenceKeepsTheValueAliveUntilReleased) {
    ASSERT_TRUE(RunLua("collected = false", "gc.lua"));
    // The finalizer sets a global, which lets Lua code see whether the table was collected.
    LuaRegistryRef reference =
        RefTo("setmetatable({name = 'kept'}, {__gc = function() collected = true end})");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(RunLua("expect_eq(collected, false)", "gc.lua"));
    reference.Push(L);
    lua_getfield(L, -1, "name");
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    // The pushed table must leave the stack, or it would stay alive there after both references
    // are released.
    lua_settop(L, 0);

    LuaRegistryRef copy = reference;
    reference.Release();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(RunLua("expect_eq(collected, false, 'a copy still holds it')", "gc.lua"));
    copy.Release();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(RunLua("expect_eq(collected, true)", "gc.lua"));
}

TEST_F(LuaRegistryRefTest, FunctionOrGlobalTakesOnlyFunctions) {
    ASSERT_TRUE(RunLua("function Named() return 'named' end; NotAFunction = 5", "globals.lua"));
    struct Case {
        const char* argument;
        bool set;
    };
    const Case cases[] = {
        {"function() return 'literal' end", true},
        {"'Named'", true},
        {"'NotAFunction'", false},
        {"'Missing'", false},
        {"{}", false},
        {"nil", false},
    };
    for (const Case& c : cases) {
        // Starting from a set reference shows that a refused argument also clears the previous
        // value: 'NotAFunction' names 5, so the reference ends up empty.
        LuaRegistryRef reference = RefTo("'previous value'");
        const std::string code = std::string("return ") + c.argument;
        ASSERT_EQ(luaL_dostring(L, code.c_str()), LUA_OK);
        reference.SetFunctionOrGlobal(L, 1);
        lua_settop(L, 0);
        EXPECT_EQ(reference.IsSet(), c.set) << c.argument;
        reference.Push(L);
        EXPECT_EQ(lua_isfunction(L, -1), c.set) << c.argument;
        lua_settop(L, 0);
    }
    EXPECT_EQ(LuaRegistryRef::GetUsedSlotCount(), mBaseSlots);
}

// A reference kept across a restart of the script state refers to nothing
// in the new state, and releasing it later is harmless.
TEST_F(LuaRegistryRefTest, ReferenceAcrossARestartPushesNil) {
    LuaRegistryRef kept = RefTo("'old state'");
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    // The old pointer belongs to the state that was replaced, so the helpers need the new one.
    L = ScriptManager::GetLuaState();
    EXPECT_TRUE(kept.IsSet());
    EXPECT_TRUE(kept.IsNil(L));
    LuaRegistryRef fresh = RefTo("'new state'");
    // The kept reference still occupies its slot number after the restart, so releasing it cannot
    // free the slot of fresh.
    EXPECT_NE(fresh.GetSlot(), kept.GetSlot());
    kept.Release();
    EXPECT_EQ(PushedText(fresh), "new state");
}

TEST_F(LuaRegistryRefTest, SetValueAtStoresIntoAGivenSlot) {
    LuaRegistryRef reference = RefTo("'before'");
    lua_pushstring(L, "after");
    // The slot number is unchanged, so the existing reference reads the new value without being
    // set again.
    LuaRegistryRef::SetValueAt(L, reference.GetSlot(), -1);
    lua_settop(L, 0);
    EXPECT_EQ(PushedText(reference), "after");
}

}  // namespace
