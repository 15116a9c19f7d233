// The Subtitle script functions, called from Lua (lua/subtitles.lua) on
// lines made by the test: make_line(text, prefix, flags, contribution,
// run) answers a new line's id, shown under a playing controller of length
// 4 at that contribution and tagged with the legacy dialog run when one is
// given; end_line(id) ends its display; update_lines() runs the frame's
// periodic update; pending(id) tells whether it waits to advance; shown()
// lists the text objects the lines were handed to; set_strip(value) sets
// the preference "Strip director's comments". Agents "Sign" and "Board"
// exist; the speaker HARBOURMASTER is agent "Harbour Master"; run 7 hides
// its lines from scripts, run 8 shows them.

#include "GameEngine/language/LanguageScriptLibrary.h"
#include "GameEngine/language/Subtitle.h"

#include "SubtitleTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/services/EnginePreferences.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Dialogs final : public SubtitleDialogService {
public:
    String ActorToAgentName(const String& actor) override {
        return actor == "HARBOURMASTER" ? String("Harbour Master") : String();
    }
    bool FindRunNotifyUI(int32_t run, bool& outNotifyUI) override {
        if (run != 7 && run != 8)
            return false;
        outNotifyUI = run == 8;
        return true;
    }
};

class Agents final : public ScriptTest::NoAgents {
public:
    Agent* FindAgent(Symbol name) override {
        Ptr<Agent> agent = Agent::FindAgent(name);
        return agent.Get();
    }
};

struct World {
    std::vector<std::unique_ptr<LanguageResource>> mResources;
    ScriptTest::HeldObjects mHeld;
    std::vector<std::unique_ptr<Subtitle>> mLines;
    SubtitleSupport::RecordingDisplay mDisplay;
    int32_t mNextResource = 1;
};
World* gWorld = nullptr;

int MakeLine(lua_State* L) {
    World& world = *gWorld;
    world.mResources.push_back(std::make_unique<LanguageResource>());
    LanguageResource& resource = *world.mResources.back();
    resource.mText = luaL_optstring(L, 1, "");
    resource.mPrefix = luaL_optstring(L, 2, "");
    resource.mFlags.mFlags = uint32_t(luaL_optinteger(L, 3, 0));
    const std::string name = std::to_string(world.mNextResource++) + ".langres";
    Handle<LanguageResource> handle;
    handle = world.mHeld.Hold(name.c_str(), &resource);
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);

    const Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->SetLength(4.0f);
    controller->SetContribution(float(luaL_optnumber(L, 4, 1.0)));
    if (!lua_isnoneornil(L, 5)) {
        // Made through its description, which frees it with the controller.
        controller->GetObjData().GetOrCreateObjData<DialogRunTag>(DialogRunTag::GetObjDataName())->mID =
            int32_t(lua_tointeger(L, 5));
    }
    world.mLines.push_back(std::make_unique<Subtitle>());
    Subtitle& line = *world.mLines.back();
    line.SetAgentName(String(resource.mPrefix));
    line.DisplayLanguageResource(controller, handle);
    lua_pushinteger(L, line.GetID());
    return 1;
}

int EndLine(lua_State* L) {
    if (Subtitle* const line = Subtitle::FindByID(int32_t(luaL_checkinteger(L, 1))))
        line->EndDisplay();
    return 0;
}

int UpdateLines(lua_State*) {
    Periodic::UpdateAll(1.0f);
    return 0;
}

int Pending(lua_State* L) {
    Subtitle* const line = Subtitle::FindByID(int32_t(luaL_checkinteger(L, 1)));
    lua_pushboolean(L, line && line->IsAdvanceToEndPending());
    return 1;
}

int Shown(lua_State* L) {
    const std::vector<std::string>& shown = gWorld->mDisplay.mShown;
    lua_createtable(L, int(shown.size()), 0);
    for (size_t i = 0; i < shown.size(); ++i) {
        lua_pushstring(L, shown[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int SetStrip(lua_State* L) {
    PropertySet* const preferences = GetPreferences();
    const Symbol key("Strip director's comments");
    if (lua_isboolean(L, 1))
        preferences->SetKeyValue<bool>(key, lua_toboolean(L, 1) != 0);
    else if (lua_isnumber(L, 1))
        preferences->SetKeyValue<int32_t>(key, int32_t(lua_tointeger(L, 1)));
    else
        preferences->RemoveKey(key);
    return 0;
}

class SubtitleScripts : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterLanguageScriptFunctions();
        ScriptFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        SetPreferencesLoaded(true);
        mpWorld = std::make_unique<World>();
        gWorld = mpWorld.get();
        Service<SubtitleDisplayService>::Install(mpWorld->mDisplay);
        Service<SubtitleDialogService>::Install(mDialogs);
        Service<ScriptAgentService>::Install(mAgents);
        mSign = Agent::Create(String("Sign"), nullptr);
        mBoard = Agent::Create(String("Board"), nullptr);
        Subtitle::SetNextID(1);
        lua_register(L, "make_line", &MakeLine);
        lua_register(L, "end_line", &EndLine);
        lua_register(L, "update_lines", &UpdateLines);
        lua_register(L, "pending", &Pending);
        lua_register(L, "shown", &Shown);
        lua_register(L, "set_strip", &SetStrip);
    }
    void TearDown() override {
        Subtitle::Shutdown();
        Subtitle::ClearSequence();
        mpWorld->mLines.clear();
        PlaybackController::KillAll();
        Agent::DestroyAgent(mSign);
        Agent::DestroyAgent(mBoard);
        Service<ScriptAgentService>::Remove(mAgents);
        Service<SubtitleDialogService>::Remove(mDialogs);
        Service<SubtitleDisplayService>::Remove(mpWorld->mDisplay);
        ScriptManager::Shutdown();
        SetPreferencesLoaded(false);
        ReleasePreferences();
        mpWorld->mHeld.Release();
        mpCache->Shutdown();
        mpCache.reset();
        ScriptFixture::TearDown();
        gWorld = nullptr;
        mpWorld.reset();
    }

    std::unique_ptr<ObjectCacheManager> mpCache;
    std::unique_ptr<World> mpWorld;
    Dialogs mDialogs;
    Agents mAgents;
    Ptr<Agent> mSign;
    Ptr<Agent> mBoard;
};

TEST_F(SubtitleScripts, ScriptsFollowAndSteerTheLines) { EXPECT_TRUE(ScriptTest::RunLuaFile("subtitles.lua")); }

// A refused argument is reported and leaves the lines, the lists and the
// agents as they were.
TEST_F(SubtitleScripts, RefusedArgumentsChangeNothing) { EXPECT_TRUE(ScriptTest::RunLuaFile("subtitle_refusals.lua")); }

} // namespace
