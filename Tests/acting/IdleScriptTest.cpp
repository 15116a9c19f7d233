// The Idle functions that read and change the idle slots' defaults in the
// preferences, called from Lua as a game calls them
// (lua/idle_functions.lua). The preferences hold "Idle Defaults: Idle Slot
// 2" as a number and slot 4 as a number hiding the project's value; the
// project settings, their parent, hold slots 3 and 4.

#include "ActingScriptFixture.h"

#include "GameEngine/acting/ActingScriptLibrary.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/services/EnginePreferences.h"

#include <lua.hpp>

#include <memory>
#include <string>

namespace IdleScriptTest {

PropertySet* gpProject = nullptr;

// slot(key) -> {in_time, in_style, time, style, out_time, out_style,
// priority (text), name (the Symbol's number as text)} of the project's
// value; nothing when it has none.
int Slot(lua_State* L) {
    const IdleSlotDefaults* const value = gpProject->FindKeyValueAs<IdleSlotDefaults>(Symbol(lua_tostring(L, 1)), 0);
    if (!value)
        return 0;
    lua_createtable(L, 0, 8);
    const struct {
        const char* time;
        const char* style;
        const IdleTransitionSettings& settings;
    } transitions[] = {{"in_time", "in_style", value->mTransitionInDefault},
                       {"time", "style", value->mTransitionDefault},
                       {"out_time", "out_style", value->mTransitionOutDefault}};
    for (const auto& transition : transitions) {
        lua_pushnumber(L, transition.settings.mTransitionTime);
        lua_setfield(L, -2, transition.time);
        lua_pushnumber(L, lua_Number(transition.settings.mTransitionStyle));
        lua_setfield(L, -2, transition.style);
    }
    lua_pushstring(L, std::to_string(value->mBasePriority).c_str());
    lua_setfield(L, -2, "priority");
    lua_pushstring(L, std::to_string(value->mSlotFriendlyName.GetCRC()).c_str());
    lua_setfield(L, -2, "name");
    return 1;
}

// name_of(text) -> what slot() gives as the name for a slot named text.
int NameOf(lua_State* L) {
    lua_pushstring(L, std::to_string(Symbol(lua_tostring(L, 1)).GetCRC()).c_str());
    return 1;
}

// reset_slots(): slot 3 at the defaults, its in-style linear; slot 4 at
// priority 8.
int ResetSlots(lua_State*) {
    IdleSlotDefaults third;
    third.mTransitionInDefault.mTransitionStyle = 3;
    gpProject->SetKeyValue(Symbol("Idle Defaults: Idle Slot 3"), third);
    IdleSlotDefaults fourth;
    fourth.mBasePriority = 8;
    gpProject->SetKeyValue(Symbol("Idle Defaults: Idle Slot 4"), fourth);
    return 0;
}

// other() -> a handle to "other.prop", a property set.
int Other(lua_State* L) {
    ScriptCall call(L);
    return call.ReturnHandle(Handle<PropertySet>(Symbol("other.prop")));
}

class IdleFunctions : public ActingScriptFixture {
protected:
    void SetUp() override {
        ActingScriptFixture::SetUp();
        gpProject = &mProject;
        ResetSlots(L);
        mhProject = Handle<PropertySet>(mHeld.Hold("project_idle.prop", &mProject));
        mHeld.Hold("other.prop", &mOther);
        PropertySet* const preferences = GetPreferences();
        preferences->SetKeyValue(Symbol("Idle Defaults: Idle Slot 2"), int32_t(5));
        preferences->SetKeyValue(Symbol("Idle Defaults: Idle Slot 4"), int32_t(5));
        ASSERT_TRUE(preferences->AddParent(mhProject));
        lua_register(L, "slot", &Slot);
        lua_register(L, "name_of", &NameOf);
        lua_register(L, "reset_slots", &ResetSlots);
        lua_register(L, "other", &Other);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        mhProject.Clear();
        ActingScriptFixture::TearDown();
        gpProject = nullptr;
    }

    PropertySet mProject, mOther;
    Handle<PropertySet> mhProject;
};

TEST_F(IdleFunctions, SlotDefaultsAsAGameReadsAndChangesThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("idle_functions.lua"));
}

} // namespace IdleScriptTest
