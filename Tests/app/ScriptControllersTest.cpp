// Controllers as a game's scripts see them, in a whole engine with the
// demo's lighthouse open: what the scripts start on the keeper is found
// again by the name of what plays (lua/controller_names.lua); what they let
// go of stops when it would play on for ever (lua/released_controllers.lua).

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

namespace {

class ScriptControllers : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
};

TEST_F(ScriptControllers, WhatPlaysIsFoundByItsName) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("controller_names.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("names_start()", "controller_names.lua"));
    RunFrames(4);
    EXPECT_TRUE(ScriptTest::RunLua("names_check()", "controller_names.lua"));
}

TEST_F(ScriptControllers, ALoopingAnimationNoScriptHoldsStops) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("released_controllers.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("released_start()", "released_controllers.lua"));
    RunFrames(2);
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage()"));
    RunFrames(3);
    EXPECT_TRUE(ScriptTest::RunLua("released_check()", "released_controllers.lua"));
}

TEST_F(ScriptControllers, ACollectionInsideAComputedValueLetsGoAfterIt) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("released_controllers.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("released_in_compute()", "released_controllers.lua"));
    RunFrames(3);
    // The computed animation's own table was the call's argument then.
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage()"));
    RunFrames(3);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(computed > 0, true, 'the value was computed')"
                                   " released_after_compute()", "released_controllers.lua"));
    RunFrames(3);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(computed, computed_then, 'and is computed no more')"));
}

// The engine stops with tables of looping controllers the script dropped
// and the collector has not taken yet, and with tables it still holds.
TEST_F(ScriptControllers, TablesLeftAtShutdownAreLetGoOf) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("released_controllers.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("released_start()", "released_controllers.lua"));
    RunFrames(2);
    StopEngine();
}

}  // namespace
