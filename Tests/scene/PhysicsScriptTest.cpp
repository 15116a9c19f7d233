// The Physics script functions as a game calls them: argument forms, reports
// and refusals, stops and their callbacks at once; movements over frames of
// 100 ms as a table of cases.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <string>
#include <vector>

namespace {

// Opens a scene of three agents sharing thing.prop and loads the Lua helper for frame cases,
// leaving the rows themselves to the test's own script. C++ only drives the rows: it asks Lua to
// start one, runs the frames, then asks Lua to judge the result.
class PhysicsScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "thing.prop"));
        SceneTest::SceneLayout field;
        field.mName = "field.scene";
        field.mAgents = {{"Ball", {"thing.prop"}, {}, {}, {}},
                         {"Rock", {"thing.prop"}, {}, {}, {}},
                         {"Stone", {"thing.prop"}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), field));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('field', nil)", "physics_script_test.lua"));
        RunFrames(2);
        ASSERT_TRUE(ScriptTest::RunLuaFile("frame_cases.lua"));
    }
};

TEST_F(PhysicsScripts, FunctionsFromLua) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("physics_functions.lua"));
    const std::vector<String> count = ScriptManager::ExecuteText(String("return physics_frame_cases.count"));
    ASSERT_EQ(count.size(), 1u);
    const int rows = std::stoi(count[0].c_str());
    // Lua counts rows from 1, so row 1 runs request(1), then 15 frames of 100 ms, 1.5 s in all,
    // then check(1). A failed request ends the test, while a failed check lets the later rows run.
    for (int i = 1; i <= rows; ++i) {
        const std::string row = "(" + std::to_string(i) + ")";
        ASSERT_TRUE(ScriptTest::RunLua("physics_frame_cases.request" + row, "physics_frame_cases"));
        RunFrames(15, 100);
        EXPECT_TRUE(ScriptTest::RunLua("physics_frame_cases.check" + row, "physics_frame_cases")) << "row " << i;
    }
}

}  // namespace
