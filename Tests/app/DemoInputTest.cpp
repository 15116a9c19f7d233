// The demo's input chapter (demo_input.lua) played in a whole engine through
// real frames, with the mapper write_demo_content writes: the click queued
// on the keeper reaches the handler's method, which prints it, and the
// event table the script received names the code, the event, the
// controller of scripted events and the keeper. Then the keeper walks to the
// steps around a square of the lighthouse's floor switched off for the walk:
// from (1, 0, 1) to (4, 0, 1.5) the straight line is sqrt(9.25) = 3.04 long;
// around the square x 2..3, z 1..2 the shortest way runs along z = 1 to its
// corner (3, 0, 1), then on: 2 + sqrt(1.25) = 3.12. The chapter waits on
// the controller PathAgentTo hands out, which plays until the keeper stands
// at the steps.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The walk of 3.12 at the path mover's 1 a second (the keeper has no forward
// animation) takes 195 frames of 16 ms.
constexpr int kMaxInputChapterFrames = 260;

class DemoInput : public EngineTest::EngineFixture {
protected:
    void TearDown() override {
        InputMapper::SetInputEnabled(false);
        EngineFixture::TearDown();
    }

    static std::string Lua(const char* expression) {
        const std::vector<String> value = ScriptManager::ExecuteText(String("return tostring(") + expression + ")");
        return value.empty() ? std::string() : std::string(value.front().c_str());
    }
};

TEST_F(DemoInput, TheKeepersClickReachesTheHandler) {
    EngineTest::CopyDemoPlaces(GameFolder());
    EngineTest::CopyDemoScripts(GameFolder(), {"demo_input.lua", "demo_helpers.lua"});
    ASSERT_TRUE(StartEngine());
    // What the game window's play mode does.
    InputMapper::SetInputEnabled(true);
    ScriptManager::ExecuteText(String("demoLines = {}\n"
                                      "function DemoLog(line) demoLines[#demoLines + 1] = line end\n"
                                      "local wait = ControllerWait\n"
                                      "function ControllerWait(controller)\n"
                                      "    demoWaits = (demoWaits or 0) + 1\n"
                                      "    demoWaitedOnPlaying = ControllerIsPlaying(controller)\n"
                                      "    demoWaitedFrom = AgentGetWorldPos('keeper')\n"
                                      "    wait(controller)\n"
                                      "end"));
    ASSERT_TRUE(OpenScene("lighthouse", 2));
    ScriptManager::ExecuteText(String("ThreadStart(function() require(\"demo_input.lua\").Play(); demoDone = true end)"));
    for (int frame = 0; frame < kMaxInputChapterFrames && Lua("demoDone") == "nil"; ++frame)
        RunFrames(1);
    ASSERT_EQ(Lua("demoDone"), "true") << Lua("table.concat(demoLines, '|')");

    EXPECT_EQ(Lua("table.concat(demoLines, '|')"),
              "The keeper is clicked: Mouse Left Button (Left Click).|The click on the keeper confirms.|"
              "The keeper nods and sets off.|"
              "The keeper walks around the switched-off square to the steps and stands at (4.0, 0.0, 1.5): "
              "3.12 along the path, 3.04 straight (blocked: false).");
    const struct {
        const char* field;
        const char* value;
    } fields[] = {
        {"demoClickEvent.code", "816"},
        {"demoClickEvent.type", "0"},
        {"demoClickEvent.controller", "4"},
        {"demoClickEvent.agentName", "keeper"},
        {"demoClickEvent.agent == AgentFind('keeper')", "true"},
        {"type(demoClickEvent.x) == 'number' and type(demoClickEvent.y) == 'number'", "true"},
        {"PathAgentIsPathing('keeper')", "false"},
        {"demoWaits", "1"},
        {"demoWaitedOnPlaying", "true"},
        {"demoWaitedFrom.x < 1.5", "true"},
        {"WalkBoxesValidatePosition('lighthouse.wbox', Vector(2.5, 0, 1.5))", "true"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(Lua(f.field), f.value) << f.field;
    EXPECT_EQ(Lua("InputMapperIsActive('demo_clicks')"), "false");
}

} // namespace
