// Controllers as a game's scripts see them, in a whole engine with the
// demo's lighthouse open: what the scripts start on the keeper is found
// again by the name of what plays (lua/controller_names.lua).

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

}  // namespace
