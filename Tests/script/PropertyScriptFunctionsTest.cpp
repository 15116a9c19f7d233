// The Property script functions as a game calls them, on three named sets:
// "child.prop" inherits from "mid.prop", which inherits from "base.prop".
// Each set holds its own "Tag" key with its name, so a set returned to Lua
// is identified by PropertyGet(set, "Tag"). Every value type is described,
// as engine start-up does.

#include "LuaCaseFixture.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertyValueTypes.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/ScriptGetHandle.h"

#include <lua.hpp>

#include <string>

namespace PropertyScriptTest {

using ScriptTest::RunLuaFile;

class PropertyScriptFunctionsTest : public ScriptTest::LuaCaseFixture {
protected:
    void SetUp() override {
        LuaCaseFixture::SetUp();
        RegisterPropertyValueTypes();
        // Registered types that are not values, for the refusals.
        GetMetaClassDescription<PropertyValue>();
        GetMetaClassDescription<PropertySet::KeyInfo>();
        GetMetaClassDescription<void*>();
        PropertySet* const base = NewNamedSet("base.prop");
        PropertySet* const mid = NewNamedSet("mid.prop");
        PropertySet* const child = NewNamedSet("child.prop");
        NewNamedSet("empty.prop")->SetKeyValue<String>(Symbol("Tag"), String("empty"));
        NewNamedSet("other.prop")->SetKeyValue<String>(Symbol("Tag"), String("other"));
        base->SetKeyValue<String>(Symbol("Tag"), String("base"));
        base->SetKeyValue<float>(Symbol("Speed"), 1.0f);
        base->SetKeyValue<int32_t>(Symbol("Depth"), 1);
        base->SetKeyValue<int32_t>(Symbol("Shared"), 10);
        mid->SetKeyValue<String>(Symbol("Tag"), String("mid"));
        mid->SetKeyValue<int32_t>(Symbol("Depth"), 2);
        mid->SetKeyValue<String>(Symbol("Colour"), String("red"));
        child->SetKeyValue<String>(Symbol("Tag"), String("child"));
        child->SetKeyValue<bool>(Symbol("Own"), true);
        child->SetKeyValue<int32_t>(Symbol("Shared"), 30);
        ASSERT_TRUE(mid->AddParent(mNamed[0], PropertySet::eAddParent_CheckDuplicateChild));
        ASSERT_TRUE(child->AddParent(mNamed[1], PropertySet::eAddParent_CheckDuplicateChild));
        PropertySet::ProcessPendingCallbacks();

        lua_register(L, "Flush", [](lua_State* state) {
            PropertySet::ProcessPendingCallbacks();
            lua_settop(state, 0);
            return 0;
        });
        lua_register(L, "Flags", [](lua_State* state) {
            PropertySet* const set = ScriptGetHandle<PropertySet>(state, 1).Get();
            if (set && lua_isnumber(state, 2))
                set->mPropertyFlags.mFlags = uint32_t(lua_tonumber(state, 2));
            lua_settop(state, 0);
            lua_pushnumber(state, set ? lua_Number(set->GetFlags() & 0xFFFF) : -1);
            return 1;
        });
        // Whether the set was marked modified since the last call.
        lua_register(L, "TakeModified", [](lua_State* state) {
            PropertySet* const set = ScriptGetHandle<PropertySet>(state, 1).Get();
            const bool modified = set && (set->GetChangeState() & PropertySet::eChange_Modified);
            if (set)
                set->ClearModified();
            lua_settop(state, 0);
            lua_pushboolean(state, modified);
            return 1;
        });
        lua_register(L, "ScriptCallbacks", [](lua_State* state) {
            lua_settop(state, 0);
            lua_pushnumber(state, lua_Number(LUAPropertyKeyCallback::GetCount()));
            return 1;
        });
        ASSERT_TRUE(RunLuaFile("property/common.lua"));
    }
};

TEST_F(PropertyScriptFunctionsTest, ReadsFollowTheParentsAndAnswerEmptyForWhatIsMissing) {
    EXPECT_TRUE(RunLuaFile("property/reads.lua"));
}

TEST_F(PropertyScriptFunctionsTest, WritesCreateRemoveAndMakeLocalKeys) {
    EXPECT_TRUE(RunLuaFile("property/writes.lua"));
}

TEST_F(PropertyScriptFunctionsTest, ParentsAreAddedMovedRemovedAndNeverCloseACycle) {
    EXPECT_TRUE(RunLuaFile("property/parents.lua"));
}

TEST_F(PropertyScriptFunctionsTest, ImportsCopyOwnOrInheritedKeysThroughAFilter) {
    EXPECT_TRUE(RunLuaFile("property/imports.lua"));
}

TEST_F(PropertyScriptFunctionsTest, KeyCallbacksAreAddedOnceFoundAndRemoved) {
    EXPECT_TRUE(RunLuaFile("property/callbacks.lua"));
}

TEST_F(PropertyScriptFunctionsTest, OnlyValueTypesBecomeValuesAndOthersAreRefusedByName) {
    EXPECT_TRUE(RunLuaFile("property/value_types.lua"));
}

TEST_F(PropertyScriptFunctionsTest, BadArgumentsAreReportedAndChangeNothing) {
    EXPECT_TRUE(RunLuaFile("property/bad_arguments.lua"));
}

// Sets whose parents lead back to them, as parents read from files can: an
// entry not linked into its parent, as the stream reader leaves it, closes
// each cycle. "loop" names itself; "ring_a" and "ring_b" name each other;
// "fork" has "fork_left" and "fork_right", which names "fork" again. "top"
// has "left" and "right", which both inherit from "bottom": a diamond, no
// cycle. Each set holds its "Tag" and a key of its own name.
TEST_F(PropertyScriptFunctionsTest, WalksOverParentsThatLeadBackEndWithWhatAnAcyclicWalkFinds) {
    const auto make = [this](const char* name, int32_t shared) {
        PropertySet* const set = NewNamedSet((std::string(name) + ".prop").c_str());
        set->SetKeyValue<String>(Symbol("Tag"), String(name));
        set->SetKeyValue<bool>(Symbol(name), true);
        if (shared != 0)
            set->SetKeyValue<int32_t>(Symbol("Shared"), shared);
        return mNamed.back();
    };
    const auto stored = [](const Handle<PropertySet>& child, const Handle<PropertySet>& parent) {
        child.Get()->GetParentList().emplace_back().mhParent = parent;
    };
    const auto linked = [](const Handle<PropertySet>& child, const Handle<PropertySet>& parent) {
        ASSERT_TRUE(child.Get()->AddParent(parent));
    };
    const Handle<PropertySet> loop = make("loop", 1);
    stored(loop, loop);
    const Handle<PropertySet> ringA = make("ring_a", 0), ringB = make("ring_b", 2);
    linked(ringA, ringB);
    stored(ringB, ringA);
    const Handle<PropertySet> fork = make("fork", 0), left = make("fork_left", 0), right = make("fork_right", 3);
    linked(fork, left);
    linked(fork, right);
    stored(right, fork);
    const Handle<PropertySet> top = make("top", 0), topLeft = make("left", 0), topRight = make("right", 5),
                              bottom = make("bottom", 4);
    linked(top, topLeft);
    linked(top, topRight);
    linked(topLeft, bottom);
    linked(topRight, bottom);
    for (const char* start : {"loop", "ring_a", "fork", "top"})
        NewNamedSet((std::string("copy_") + start + ".prop").c_str());
    PropertySet::ProcessPendingCallbacks();

    EXPECT_TRUE(RunLuaFile("property/cycles.lua"));
}

} // namespace PropertyScriptTest
