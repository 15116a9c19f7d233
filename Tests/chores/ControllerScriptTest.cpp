// The Controller functions from Lua (lua/controller.lua), on controllers the
// fixture makes and a pass the script runs itself; then the flags the
// script set, and waiting on a controller from a script thread; and what a
// script's letting go of a controller does (lua/controller_release.lua).

#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

int StepControllers(lua_State* L) {
    const float seconds = float(luaL_checknumber(L, 1));
    PlaybackController::UpdateAll(seconds, seconds);
    return 0;
}

class ControllerScripts : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        lua_register(L, "StepControllers", &StepControllers);
        Push("older", Make("walk", 2.0f));
        Push("younger", Make("walk", 2.0f));
        PlaybackController* const root = Make("root", 4.0f);
        PlaybackController* const child = Make("child", 4.0f);
        child->SetParent(root);
        Push("root", root);
        Push("child", child);
        const HandleBase chore = mHeld.Hold("dance.chore", &mChore);
        PlaybackController* const player = Make("dance", 4.0f);
        ChoreInst::CreateOnController(Handle<Chore>(chore), *player);
        Push("choreplayer", player);
        ScriptManager::PushHandle(L, chore);
        lua_setglobal(L, "ChoreHandle");
        Push("spare", Make("spare", 1.0f));
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        // The chore instance holds its controller until it stops.
        for (const Ptr<PlaybackController>& controller : mControllers)
            controller->Kill();
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
        mHeld.Release();
        ScriptFixture::TearDown();
        EXPECT_EQ(PlaybackController::GetCount(), 0u);
    }

    PlaybackController* Make(const char* name, float length) {
        mControllers.push_back(PlaybackController::Create());
        mControllers.back()->SetName(Symbol(name));
        mControllers.back()->SetLength(length);
        return mControllers.back();
    }

    void Push(const char* global, PlaybackController* controller) {
        ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
        lua_setglobal(L, global);
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    Chore mChore;
    ScriptTest::HeldObjects mHeld;
};

TEST_F(ControllerScripts, OneTableOfCalls) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller.lua"));
    using PC = PlaybackController;
    const uint32_t set = PC::kFlagMirrored | PC::kFlagVoice | PC::kFlagMusic | PC::kFlagAmbient | PC::kFlagDrift |
                         PC::kFlagTimeSyncDisabled | PC::kFlagResumeMark | PC::kFlagFinished;
    EXPECT_EQ(mControllers[0]->GetFlags() & set, set);
    EXPECT_FLOAT_EQ(mControllers[0]->GetSoundVolume(), 0.5f);
    EXPECT_FLOAT_EQ(mControllers[0]->GetContribution(), 0.5f) << "the volume is the weight";
}

// Controllers the pass stepped for frames before any script reached them;
// a script then finds each and writes a member in place. The next step
// follows the written member.
TEST_F(ControllerScripts, MembersWrittenInPlaceSteerTheNextStep) {
    for (const char* name : {"scaled", "shortened", "looped"}) {
        PlaybackController* const controller = Make(name, 10.0f);
        controller->SetLooping(std::string(name) == "looped");
        controller->Play();
    }
    for (int frame = 0; frame < 4; ++frame)
        PlaybackController::UpdateAll(1.0f, 1.0f);   // the skip, then 1, 2 and 3 seconds
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local set = MetaDescribedObjectSetMember
        local rows = {
            -- name, member, value written, time one second later
            {"scaled", "mTimeScale", 2, 5},
            {"shortened", "mLength", 3.5, 3.5},
            {"looped", "mLength", 2.5, 1.5},
        }
        for _, row in ipairs(rows) do
            local c = ControllerFind(row[1])
            expect_eq(ControllerGetTime(c), 3, row[1] .. " before")
            set(c, row[2], row[3])
        end
        StepControllers(1)
        for _, row in ipairs(rows) do
            expect_eq(ControllerGetTime(ControllerFind(row[1])), row[4], row[1])
        end
    )"));
}

// A thread waiting on a controller played this frame wakes only when it
// ends; one waiting on a stopped controller goes on at once.
TEST_F(ControllerScripts, WaitingEndsWithTheController) {
    PlaybackController* const younger = mControllers[1];
    ASSERT_TRUE(ScriptTest::RunLuaThread("ControllerWait(older) done_stopped = true"));
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(done_stopped, true)"));

    younger->Play();
    EXPECT_FALSE(ScriptTest::RunLuaThread("ControllerWait(younger) done = true"));
    for (int frame = 0; frame < 4; ++frame) {
        PlaybackController::UpdateAll(1.0f, 1.0f);
        ScriptTest::StepFrames(1);
    }
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(done, nil)")) << "reached its end, not yet ended";
    PlaybackController::UpdateAll(1.0f, 1.0f);
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(done, true)"));
}

// The common loop `while ControllerIsPlaying(c) do ControllerWait(c) end`
// ends once, whether the controller reached its end or another thread killed
// it (after a pass of the controllers, or in the frame it was played): the
// waiter goes on when the controller no longer plays, after the killer's own
// next statement, and a wait on the ended controller returns at once.
TEST_F(ControllerScripts, WaitLoopEndsWithTheController) {
    struct EndCase {
        const char* mpName;
        const char* mpController;
        bool mbStepFirst;
        const char* mpKiller;   // a thread's chunk; without one the controller plays to its end
    };
    const char* const kKill = "ControllerKill(c) order = order .. 'k'";
    const EndCase cases[] = {
        {"reaches its end", "younger", true, nullptr},
        {"killed by another thread", "spare", true, kKill},
        {"killed in the frame it was played", "older", false, kKill},
    };
    for (const EndCase& end : cases) {
        SCOPED_TRACE(end.mpName);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("c = ") + end.mpController +
                                       " ControllerPlay(c) loops, done, order, seen = 0, nil, '', {}"));
        EXPECT_FALSE(ScriptTest::RunLuaThread("while ControllerIsPlaying(c) and loops < 5 do "
                                              "  loops = loops + 1 ControllerWait(c) order = order .. 'w' "
                                              "  seen[#seen + 1] = ControllerIsPlaying(c) "
                                              "end done = true"));
        if (end.mbStepFirst)
            PlaybackController::UpdateAll(0.5f, 0.5f);
        ScriptTest::StepFrames(1);
        if (end.mpKiller)
            EXPECT_TRUE(ScriptTest::RunLuaThread(end.mpKiller));
        for (int frame = 0; frame < 10; ++frame) {
            if (!end.mpKiller)
                PlaybackController::UpdateAll(1.0f, 1.0f);
            ScriptTest::StepFrames(1);
        }
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(done, true) expect_eq(loops, 1) expect_eq(seen[1], false)"));
        if (end.mpKiller)
            EXPECT_TRUE(ScriptTest::RunLua("expect_eq(order, 'kw')"));
        EXPECT_TRUE(ScriptTest::RunLuaThread("ControllerWait(c)")) << "a wait on an ended controller";
    }
}

// Owns the controllers the script makes, as an animation owns its own, and
// counts their stopped callbacks; the script reaches each only through the
// table NewController answered.
class ControllerRelease : public ScriptTest::ScriptFixture, public PlaybackStopCallback {
protected:
    void SetUp() override {
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        spFixture = this;
        lua_register(L, "StepControllers", &StepControllers);
        lua_register(L, "NewController", &NewController);
        lua_register(L, "ControllerState", &ControllerState);
        lua_register(L, "Stops", &Stops);
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        for (const Ptr<PlaybackController>& controller : mOwned)
            controller->RemoveStopCallback(this);
        mOwned.clear();
        PlaybackController::DestroyUnreferenced();
        ScriptFixture::TearDown();
        spFixture = nullptr;
        EXPECT_EQ(PlaybackController::GetCount(), 0u);
    }

    void OnPlaybackStopped(PlaybackController* controller) override { ++mStops[controller]; }

    // The controller of that name the fixture owns, or null.
    PlaybackController* Owned(const char* name) const {
        for (const Ptr<PlaybackController>& controller : mOwned)
            if (controller->GetName() == Symbol(name))
                return controller;
        return nullptr;
    }

    static int NewController(lua_State* L) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetName(Symbol(luaL_checkstring(L, 1)));
        controller->SetLength(float(luaL_checknumber(L, 2)));
        controller->AddStopCallback(spFixture);
        spFixture->mOwned.push_back(controller);
        ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
        return 1;
    }

    static int ControllerState(lua_State* L) {
        const PlaybackController* const controller = spFixture->Owned(luaL_checkstring(L, 1));
        if (!controller)
            lua_pushnil(L);
        else if (controller->GetFlags() & PlaybackController::kFlagFinished)
            lua_pushliteral(L, "finished");
        else
            lua_pushstring(L, controller->IsEffectivelyActive() ? "playing" : "stopped");
        return 1;
    }

    static int Stops(lua_State* L) {
        PlaybackController* const controller = spFixture->Owned(luaL_checkstring(L, 1));
        lua_pushinteger(L, controller ? spFixture->mStops[controller] : -1);
        return 1;
    }

    static inline ControllerRelease* spFixture = nullptr;
    std::vector<Ptr<PlaybackController>> mOwned;
    std::map<PlaybackController*, int> mStops;
};

// A script that drops its last table of a controller playing on for ever
// (looping or paused) stops and finishes it once; one it still reaches, a
// drifting one, one fading out and one that ends by itself play on.
TEST_F(ControllerRelease, TheScriptsLastReferenceStopsWhatWouldPlayOn) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("release_start()", "controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage()"));
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("release_check('dropped')", "controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("release_find_again()", "controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage()"));
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("release_check('found and dropped again')", "controller_release.lua"));
}

TEST_F(ControllerRelease, AHeldControllerIsOneTable) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller_release.lua"));
    EXPECT_TRUE(ScriptTest::RunLua("release_same_table()", "controller_release.lua"));
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(ControllerState('handed twice'), 'playing')"));
}

TEST_F(ControllerRelease, ACollectionInsideACallbackReleasesAtTheScriptStep) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("release_inside_callback()", "controller_release.lua"));
    // The skip of the first pass, two steps past its end, then its end.
    for (int frame = 0; frame < 4; ++frame)
        PlaybackController::UpdateAll(0.4f, 0.4f);
    // The waiter goes on at the script step, once the short one has ended;
    // what it let go of is released at that step's end.
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(seen_in_callback, 'playing', 'the step that woke the thread')"));
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(ControllerState('looping, dropped in a callback'), 'finished')"
                                   " expect_eq(Stops('looping, dropped in a callback'), 1)"));
}

TEST_F(ControllerRelease, ATableMadeBeforeTheOldOnesFinalizerKeepsIt) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("release_window_start()", "controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage()"));
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("release_window_check()", "controller_release.lua"));
}

// Tables dropped but not yet collected when the script runtime shuts down,
// and tables still held: their finalizers run as the state closes.
TEST_F(ControllerRelease, TablesLeftAtShutdownAreLetGoOf) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller_release.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("release_start() release_same_table()", "controller_release.lua"));
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptObject::GetBoundCount(), 0u);
    EXPECT_EQ(ScriptObject::GetReleasedCount(), 0u);
    PlaybackController* const looping = Owned("looping, held by another variable");
    ASSERT_NE(looping, nullptr);
    EXPECT_NE(looping->GetFlags() & PlaybackController::kFlagFinished, 0u) << "no script holds it any more";
    EXPECT_EQ(mStops[looping], 1);
}

}  // namespace
