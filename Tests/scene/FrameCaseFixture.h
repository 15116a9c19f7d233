#pragma once

// A whole engine for script tests whose Lua case tables need engine frames
// between a row's request and its checks: tables made by FrameCases
// (lua/frame_cases.lua) with a count, request(i) and check(i).

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"
#include "../support/JoinedText.h"

#include <string>
#include <vector>

namespace SceneTest {

class FrameCaseFixture : public EngineTest::EngineFixture {
protected:
    // Runs each row's request, then `frames` engine frames, then its checks;
    // the Lua runs under the chunk name.
    static void RunFrameCases(const std::string& table, int frames, const std::string& chunkName) {
        const std::vector<String> count = ScriptManager::ExecuteText(String(("return " + table + ".count").c_str()));
        ASSERT_EQ(count.size(), 1u) << table;
        const int rows = std::stoi(count[0].c_str());
        ASSERT_GT(rows, 0) << table;
        for (int i = 1; i <= rows; ++i) {
            const std::string row = TestText::Joined("(", std::to_string(i), ")");
            ASSERT_TRUE(ScriptTest::RunLua(table + ".request" + row, chunkName)) << table << row;
            RunFrames(frames);
            EXPECT_TRUE(ScriptTest::RunLua(table + ".check" + row, chunkName)) << table << row;
        }
    }
};

} // namespace SceneTest
