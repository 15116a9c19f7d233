// Re-entry: every kind of callback the engine makes into scripts calls,
// from inside it, the functions that destroy, stop, clear, unload, reload,
// reset or restart, on what called it, on its owner and on something
// unrelated; frames run after each. The cases are in lua/hostile_reentry.lua;
// this file gives it a whole engine with the demo's lighthouse open, the web
// stand-in that answers its requests, and HostileCall and
// HostileCollections (HostileScriptCalls.h). Each kind is a
// suite of its own, so CTest runs them side by side. A crash, a sanitizer
// report, a Lua error or a callback never called fails the test; refusals
// are counted in the summary it prints. Left out, as in the hostile sweep:
// the functions that end, restart or rebuild the whole run.

#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "HostileScriptCalls.h"

#include "../net/WebSuiteFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/app/content/DemoLegacyDialogContent.h"
#include "GameEngine/app/content/DemoStoryContent.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kRoutes = R"({"routes": {"/reentry": {"body": "heard"}}})";

// Frames of 100 ms; a hang guard of frames for a callback to come (the
// longest, a dialog's end, needs a few dozen).
constexpr uint32_t kFrameMilliseconds = 100;
constexpr int kMaxFramesToCall = 600;
constexpr int kFramesAfter = 3;

struct FrameReports {
    int mCount = 0;
    static void Listen(const TextBuffer::Line& line, void* user) {
        if (line.category && std::string(line.category) == "ScriptError")
            ++static_cast<FrameReports*>(user)->mCount;
    }
};

// The kinds of callback, each its own suite and so its own CTest test,
// and the dialog system the engine starts on for it.
struct ReentryKind {
    const char* mpSource;
    bool mbDialogs20;
};

class ReentryEngine : public WebSuiteOn<EngineTest::EngineFixture> {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartWeb("reentry_web", "reentry", kRoutes)); }
    static void TearDownTestSuite() { StopWeb(); }

    void TearDown() override {
        InputMapper::SetInputEnabled(false);
        EngineFixture::TearDown();
        PerformanceTimer::SetCounterSource(nullptr);
    }

    // The engine with the lighthouse open, the dialog system of the
    // project's setting, and the harness loaded.
    void StartGame(bool bDialogs20) {
        PerformanceTimer::SetCounterSource(&EngineTest::FollowFrameClock);
        UseGameFolderAsProject();
        EngineTest::CopyDemoPlaces(GameFolder());
        EngineTest::CopyDemoScripts(GameFolder(), {DemoStory::kLanguageDBName, DemoStory::kDialogName,
                                                   DemoLegacyDialog::kDialogResourceName,
                                                   DemoLegacyDialog::kDatabaseName});
        if (bDialogs20)
            ASSERT_TRUE(DemoStory::WriteDialogSystemFile(GameFolder()));
        ASSERT_TRUE(StartEngine());
        InputMapper::SetInputEnabled(true);
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        EngineTest::RegisterHostileCalls(L);
        ASSERT_TRUE(ScriptTest::RunLuaFile("hostile_reentry.lua"));
        ASSERT_TRUE(ScriptTest::RunLua("reentry_web_url = '" + Web().Url("/reentry") + "'"));
    }

    static std::string Lua(const std::string& expression) {
        const std::vector<String> value = ScriptManager::ExecuteText(String(("return tostring(" + expression + ")").c_str()));
        return value.empty() ? std::string() : std::string(value.front().c_str());
    }

    static std::vector<std::string> LuaLines(const std::string& list) {
        std::string rest = Lua("table.concat(" + list + ", '\\n')");
        std::vector<std::string> lines;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            lines.push_back(rest.substr(0, end));
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        }
        return lines;
    }
};

class ReentryCallback : public ReentryEngine, public testing::WithParamInterface<ReentryKind> {
protected:
    // Each case of the kind in a chunk of its own, the frames after it; the
    // lighthouse opens again where a case took it away.
    static void RunCases(const char* source) {
        const std::vector<std::string> names = LuaLines("reentry_cases('" + std::string(source) + "')");
        ASSERT_FALSE(names.empty()) << "no cases of " << source;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(ScriptTest::RunLua("reentry_arm('" + name + "')", "hostile_reentry.lua"));
            FrameReports reports;
            ConsoleBase* const console = ConsoleBase::GetConsole();
            if (console)
                console->AddListener(&FrameReports::Listen, &reports);
            for (int frame = 0; frame < kMaxFramesToCall && Lua("reentry_called()") != "true"; ++frame)
                RunFrames(1, kFrameMilliseconds);
            RunFrames(kFramesAfter, kFrameMilliseconds);
            if (console)
                console->RemoveListener(&FrameReports::Listen, &reports);
            ASSERT_EQ(Lua("reentry_settle ~= nil"), "true") << "the frames after " << name << " took the harness away";
            const std::string reopen = Lua("reentry_settle(" + std::to_string(reports.mCount) + ")");
            if (reopen == "true") {
                // The scene's records of the agents a case destroyed went
                // with them: the scene is read again from its file.
                ScriptManager::ExecuteText("SceneRemoveAll()");
                RunFrames(1, kFrameMilliseconds);
                ScriptManager::ExecuteText("Unload('lighthouse.scene')");
                ASSERT_NE(OpenScene("lighthouse", 4), nullptr) << "after " << name;
            }
            RunFrames(1, kFrameMilliseconds);
        }
    }
};

const ReentryKind kKinds[] = {
    {"computed value", true},      {"chore end", true},         {"controller end", true},
    {"sound end", true},           {"property key", true},      {"agent destroyed", true},
    {"camera change", true},       {"scene open", true},        {"input mapper", true},
    {"web answer", true},          {"dialog begin", true},      {"dialog end", true},
    {"dialog node", true},         {"node script", true},       {"legacy dialog begin", false},
    {"legacy dialog end", false},  {"legacy dialog item", false}, {"agent deleted", true},
    {"agent duplicate naming", true},
};

// Every function whose name takes something away is called from inside
// the callbacks, or left out with its reason; every kind of callback the
// harness arms has its suite here, on the dialog system it needs.
TEST_F(ReentryEngine, EveryTearingDownFunctionAndEveryCallbackIsCovered) {
    ASSERT_NO_FATAL_FAILURE(StartGame(true));
    EXPECT_EQ(Lua("table.concat(reentry_unlisted(), ' ')"), "");
    std::vector<std::string> kinds;
    for (const ReentryKind& kind : kKinds)
        kinds.push_back(std::string(kind.mpSource) + (kind.mbDialogs20 ? "\tdlg" : "\tlegacy"));
    EXPECT_EQ(LuaLines("reentry_sources()"), kinds);
}

TEST_P(ReentryCallback, SurvivesWhatItTearsDown) {
    ASSERT_NO_FATAL_FAILURE(StartGame(GetParam().mbDialogs20));
    ASSERT_NO_FATAL_FAILURE(RunCases(GetParam().mpSource));
    const std::vector<String> summary = ScriptManager::ExecuteText("return reentry_summary()");
    ASSERT_EQ(summary.size(), 1u);
    std::printf("%s\n", summary.front().c_str());
    EXPECT_EQ(Lua("table.concat(reentry_faults(), '\\n')"), "");
}

// One instantiation per kind: CTest runs the kinds side by side.
#define REENTRY_KIND(Suite, index) INSTANTIATE_TEST_SUITE_P(Suite, ReentryCallback, testing::Values(kKinds[index]))
REENTRY_KIND(ComputedValue, 0);
REENTRY_KIND(ChoreEnd, 1);
REENTRY_KIND(ControllerEnd, 2);
REENTRY_KIND(SoundEnd, 3);
REENTRY_KIND(PropertyKey, 4);
REENTRY_KIND(AgentDestroyed, 5);
REENTRY_KIND(CameraChange, 6);
REENTRY_KIND(SceneOpen, 7);
REENTRY_KIND(InputMapper, 8);
REENTRY_KIND(WebAnswer, 9);
REENTRY_KIND(DialogBegin, 10);
REENTRY_KIND(DialogEnd, 11);
REENTRY_KIND(DialogNode, 12);
REENTRY_KIND(NodeScript, 13);
REENTRY_KIND(LegacyDialogBegin, 14);
REENTRY_KIND(LegacyDialogEnd, 15);
REENTRY_KIND(LegacyDialogItem, 16);
REENTRY_KIND(AgentDeleted, 17);
REENTRY_KIND(AgentDuplicateNaming, 18);
#undef REENTRY_KIND

} // namespace
