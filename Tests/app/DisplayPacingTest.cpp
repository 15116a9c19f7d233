// The GameEngine executable keeps its frames to the display's refresh rate,
// as a windowed game on a desktop does: a game that waits for its story's
// next step runs about sixty frames a second of game time, not as many as
// the processor allows, whether or not anything is drawn.

#include "EngineRun.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts the frames of one second of game time, then quits.
const char* const kCountingBoot = "local frames = 0\n"
                                  "ThreadStart(function()\n"
                                  "    while true do frames = frames + 1; WaitForNextFrame() end\n"
                                  "end)\n"
                                  "ThreadStart(function()\n"
                                  "    Sleep(1)\n"
                                  "    DemoLog(\"frames: \" .. frames)\n"
                                  "    EngineQuit()\n"
                                  "end)\n";

int FramesOf(const std::string& output) {
    const size_t at = output.find("frames: ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 8));
}

TEST(DisplayPacing, AWaitingGameRunsAtTheRefreshRate) {
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("pacing_home").empty());
    ASSERT_FALSE(game.Create("pacing_game").empty());
    EngineTest::GameFolderBuilder(game.Path()).Game("", kCountingBoot);

    EngineTest::EngineRun run({"."}, game.Path(), home.Path());
    const EngineTest::EngineRunResult result = run.Finish(HangGuard(std::chrono::minutes(2)));
    ASSERT_FALSE(result.mbTimedOut) << result.mOutput;
    EXPECT_EQ(0, result.mExitCode) << result.mOutput;
    const int frames = FramesOf(result.mOutput);
    ASSERT_GT(frames, 0) << result.mOutput;
    // A second at 60 Hz, with room for the frames the render thread lets the
    // game run ahead of the display and the one the sleep began in; an
    // unpaced run counts thousands.
    EXPECT_LE(frames, 70) << result.mOutput;
}

} // namespace
