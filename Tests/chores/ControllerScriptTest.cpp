// The Controller functions from Lua (lua/controller.lua), on controllers the
// fixture makes and a pass the script runs itself; then the flags the
// script set, and waiting on a controller from a script thread.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/playback/PlaybackController.h"

#include <lua.hpp>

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

}  // namespace
