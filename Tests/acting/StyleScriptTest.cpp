// The Style functions that set the style idles' module-wide behaviour and
// store an idle for a mood, called from Lua as a game calls them
// (lua/style_functions.lua). The style guide "anna.style" has the class
// Happy with a default group and the group Arms; "Anna-IDLES.prop" holds
// the mood Happy with a transition time of 2 s.

#include "ActingScriptFixture.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/ActingScriptLibrary.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <lua.hpp>

#include <memory>
#include <string>

namespace StyleScriptTest {

StyleGuide* gpGuide = nullptr;
PropertySet* gpMoods = nullptr;

// persistent() -> "TFTFF": the five slots' persistence.
int Persistent(lua_State* L) {
    std::string flags;
    for (int32_t slot = 1; slot <= Style::kSlotCount; ++slot)
        flags += Style::IsPersistent(slot) ? 'T' : 'F';
    lua_pushstring(L, flags.c_str());
    return 1;
}

int Manual(lua_State* L) {
    lua_pushboolean(L, Style::IsManualControl());
    return 1;
}

int ResetStyle(lua_State*) {
    Style::ResetModuleState();
    return 0;
}

int UseMoodSets(lua_State* L) {
    GetPreferences()->SetKeyValue(Symbol("Use New Style Idles"), bool(lua_toboolean(L, 1)));
    return 0;
}

// group_idle(class, group or "") -> the name of the group's idle, "" none.
int GroupIdle(lua_State* L) {
    const ActingPaletteClass* const paletteClass = gpGuide->FindPaletteClass(String(lua_tostring(L, 1)));
    const String group(lua_tostring(L, 2));
    const ActingPaletteGroup* const found =
        group.empty() ? paletteClass->GetDefaultPaletteGroup() : paletteClass->FindPaletteGroupByName(group);
    const Symbol name = found->mIdle.GetName();
    lua_pushstring(L, name == Symbol("wave.chore") ? "wave.chore" : name == Symbol("nod.chore") ? "nod.chore" : "");
    return 1;
}

// mood(name) -> the mood's idle name ("" none) and its transition time, or
// nothing when the set has no such mood.
int Mood(lua_State* L) {
    const PropertySet* const mood = gpMoods->FindKeyValueAs<PropertySet>(Symbol(lua_tostring(L, 1)), 0);
    if (!mood)
        return 0;
    PropertySet copy(*mood);
    AnimOrChore idle;
    copy.GetKeyValue(Symbol("Style Idle- Mood Idle"), idle);
    const Symbol name = idle.GetName();
    lua_pushstring(L, name == Symbol("wave.chore") ? "wave.chore" : name == Symbol("nod.chore") ? "nod.chore" : "");
    float time = -1.0f;
    copy.GetKeyValue(Symbol("Style Idle- Transition Time Override"), time);
    lua_pushnumber(L, time);
    return 2;
}

class StyleFunctions : public ActingScriptFixture {
protected:
    void SetUp() override {
        ActingScriptFixture::SetUp();
        Style::ResetModuleState();
        ActingPaletteClass* const happy = mGuide.CreatePaletteClass(true);
        happy->mName = String("Happy");
        happy->AddPaletteGroup(String("Arms"));
        gpGuide = &mGuide;
        PropertySet mood;
        mood.SetKeyValue(Symbol("Style Idle- Transition Time Override"), 2.0f);
        mMoods.SetKeyValue(Symbol("Happy"), mood);
        gpMoods = &mMoods;
        mHeld.Hold("anna.style", &mGuide);
        mHeld.Hold("Anna-IDLES.prop", &mMoods);
        mHeld.Hold("wave.chore", &mWave);
        mHeld.Hold("nod.chore", &mNod);
        lua_register(L, "persistent", &Persistent);
        lua_register(L, "manual", &Manual);
        lua_register(L, "reset_style", &ResetStyle);
        lua_register(L, "use_mood_sets", &UseMoodSets);
        lua_register(L, "group_idle", &GroupIdle);
        lua_register(L, "mood", &Mood);
    }
    void TearDown() override {
        Style::ResetModuleState();
        ActingScriptFixture::TearDown();
        gpGuide = nullptr;
        gpMoods = nullptr;
    }

    StyleGuide mGuide;
    PropertySet mMoods;
    Chore mWave, mNod;
};

TEST_F(StyleFunctions, BehaviourAndMoodIdlesAsAGameCallsThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("style_functions.lua"));
}

} // namespace StyleScriptTest
