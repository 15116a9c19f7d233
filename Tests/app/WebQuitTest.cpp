// The GameEngine executable quitting while web requests wait on a server
// that accepts them and never answers (requests with no time-out): the run
// ends by itself, its shutdown stopping their transfers rather than giving
// up on them and leaving workers that the process then waits for.

#include "EngineRun.h"

#include "../support/HangGuard.h"
#include "../support/TempFolder.h"
#include "../support/WebFake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(WebQuit, QuittingStopsRequestsThatWaitOnASilentServer) {
    TempFolder home;
    TempFolder game;
    TempFolder web;
    ASSERT_FALSE(home.Create("web_quit_home").empty());
    ASSERT_FALSE(game.Create("web_quit_game").empty());
    ASSERT_FALSE(web.Create("web_quit_web").empty());
    WebFake silent;
    std::string error;
    ASSERT_TRUE(silent.Start(web.Path(), "silent", R"({"routes": {"/silent": {"delay": 3600, "body": "never"}}})",
                             WebFake::Identity::ePlain, error))
        << error;

    // Five requests, more than the "HTTP" pool's workers; the game quits
    // once the test has seen the server take them.
    const std::string flag = web.Path() + "quit.flag";
    const std::string boot = "for i = 1, 5 do HttpGetAsync(\"" + silent.Url("/silent") + "\", \"\", 0) end\n"
                             "ThreadStart(function()\n"
                             "    while not io.open(\"" + flag + "\") do WaitForNextFrame() end\n"
                             "    EngineQuit()\n"
                             "end)\n";
    EngineTest::GameFolderBuilder(game.Path()).Game("", boot);
    EngineTest::EngineRun run({game.Path()}, home.Path(), home.Path());
    ASSERT_TRUE(run.IsStarted());
    const auto deadline = HangGuardDeadline();
    while (silent.ReadLog().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(silent.ReadLog().size(), 2u) << run.GetOutput();
    std::ofstream(flag) << "quit\n";

    const EngineTest::EngineRunResult result = run.Finish(HangGuard(kRunGuard));
    ASSERT_FALSE(result.mbTimedOut) << result.mOutput;
    EXPECT_EQ(0, result.mSignal) << result.mOutput;
    EXPECT_EQ(0, result.mExitCode) << result.mOutput;
    EXPECT_EQ(std::string::npos, result.mOutput.find("still in flight")) << result.mOutput;
}

} // namespace
