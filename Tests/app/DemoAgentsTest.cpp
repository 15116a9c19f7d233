// The demo's dusk chapter (demo_agents.lua) played in a whole engine through
// real frames, over the lighthouse as write_demo_content writes it: the
// agents it makes end where its movements and attachments put them, its
// navigation camera follows the skiff, and the pier gate's functions tell
// of the pebble once as it enters and once as it leaves.

#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Frames of 16 ms; the chapter needs about 3 s of game time.
constexpr int kMaxChapterFrames = 1000;

class DemoAgents : public EngineTest::EngineFixture {
protected:
    // The chapter's lines, as the demo's DemoLog would print them.
    static std::vector<std::string> LoggedLines() {
        const std::vector<String> joined = ScriptManager::ExecuteText(String("return table.concat(demoLines, '\\n')"));
        std::vector<std::string> lines;
        if (joined.empty())
            return lines;
        std::string rest = joined.front().c_str();
        for (size_t end = rest.find('\n'); end != std::string::npos; end = rest.find('\n')) {
            lines.push_back(rest.substr(0, end));
            rest.erase(0, end + 1);
        }
        if (!rest.empty())
            lines.push_back(rest);
        return lines;
    }

    static std::string Global(const char* name) {
        const std::vector<String> value = ScriptManager::ExecuteText(String("return tostring(") + name + ")");
        return value.empty() ? std::string() : std::string(value.front().c_str());
    }
};

TEST_F(DemoAgents, TheDuskChapterMovesFollowsAndTellsThePebbleThroughTheGate) {
    EngineTest::CopyDemoPlaces(GameFolder());
    EngineTest::CopyDemoScripts(GameFolder(), {"demo_agents.lua", "demo_helpers.lua"});
    ASSERT_TRUE(StartEngine());
    ScriptManager::ExecuteText(String("demoLines = {}\n"
                                      "function DemoLog(line) demoLines[#demoLines + 1] = line end"));
    ASSERT_TRUE(OpenScene("lighthouse", 2));
    ScriptManager::ExecuteText(String("ThreadStart(function() require(\"demo_agents.lua\").Play(); demoDone = true end)"));

    // Where the camera stood on the first frame it was seen.
    std::optional<Vector3> cameraStart;
    for (int frame = 0; frame < kMaxChapterFrames && Global("demoDone") == "nil"; ++frame) {
        RunFrames(1);
        if (const Ptr<Agent> camera = Agent::FindAgent(Symbol("skiff_camera")); camera && !cameraStart)
            cameraStart = camera->GetWorldPosition();
    }
    ASSERT_EQ(Global("demoDone"), "true");

    // Each of the gate's functions ran once, entry first, naming the pebble
    // and the gate, while the pebble fell.
    const std::vector<std::string> lines = LoggedLines();
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    const std::string fall = "A gull over the pier lets a pebble fall.";
    const std::string entered = "The pebble drops under the gate.";
    const std::string exited = "The pebble is through the gate.";
    for (const std::string& line : {entered, exited})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    ASSERT_NE(at(fall), lines.end());
    EXPECT_LT(at(fall), at(entered));
    EXPECT_LT(at(entered), at(exited));
    const auto landed = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.starts_with("The pebble lands"); });
    EXPECT_LT(at(exited), landed);

    // A throw by time ends exactly on its target.
    const Ptr<Agent> pebble = Agent::FindAgent(Symbol("pebble"));
    ASSERT_TRUE(pebble);
    MathExpect::ExpectNear(pebble->GetWorldPosition(), Vector3(14.0f, 0.0f, 4.0f));

    // The lantern was made 1.5 above the skiff at (-6, 0, 12) and attached
    // keeping its place; the skiff rowed to (6, 0, 12) and took it along.
    const Ptr<Agent> skiff = Agent::FindAgent(Symbol("skiff"));
    const Ptr<Agent> lantern = Agent::FindAgent(Symbol("lantern"));
    ASSERT_TRUE(skiff && lantern);
    MathExpect::ExpectNear(skiff->GetWorldPosition(), Vector3(6.0f, 0.0f, 12.0f));
    MathExpect::ExpectNear(lantern->GetWorldPosition(), Vector3(6.0f, 1.5f, 12.0f));

    // The camera orbits the skiff at (0, 6, -8) from it (radius 10, pitched
    // up by asin 0.6, turned half round): it snapped there when the skiff
    // set out, at (-6, 6, 4), and glided on until it settled within 0.1 of
    // (6, 6, 4), the skiff's point (6, 0, 12.5) in the middle of its view.
    // It is the lighthouse's camera now.
    const Ptr<Agent> cameraAgent = Agent::FindAgent(Symbol("skiff_camera"));
    ASSERT_TRUE(cameraAgent);
    ASSERT_TRUE(cameraStart);
    MathExpect::ExpectNear(*cameraStart, Vector3(-6.0f, 6.0f, 4.0f), 1e-3f);
    EXPECT_LT((cameraAgent->GetWorldPosition() - Vector3(6.0f, 6.0f, 4.0f)).Length(), 0.1f);
    Camera* const camera = Camera::FindForAgent(cameraAgent.Get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Scene::FindOpenScene(Symbol("lighthouse.scene"))->GetCamera(), camera);
    const Vector3 seen = camera->WorldToLogicalScreen(Vector3(6.0f, 0.0f, 12.5f));
    EXPECT_NEAR(seen.x, 0.5f, 0.05f);
    EXPECT_NEAR(seen.y, 0.5f, 0.05f);
}

} // namespace
