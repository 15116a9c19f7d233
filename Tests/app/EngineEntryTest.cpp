// The GameEngine executable as a harness or a player meets it: its console
// reaches a pipe line by line while it runs, SIGINT and SIGTERM end it
// through the normal shutdown, a second copy is refused out loud, and
// "--new-game" begins the demo's story anew whatever save is left.

#include "DemoContent.h"
#include "EngineRun.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using EngineTest::CountLinesHolding;
using EngineTest::EngineRun;
using EngineTest::EngineRunResult;
using EngineTest::kFailedExitCode;
using EngineTest::GameFolderBuilder;

constexpr int kUsageExitCode = 2;
constexpr int kAlreadyRunningExitCode = 3;

// A game that reports a script error on its first frame and plays on until
// it is stopped; its shutdown callback says goodbye.
const char* const kPlayingOnBoot = "function OnGoodbye()\n"
                                   "    DemoLog(\"The keeper locks the door.\")\n"
                                   "end\n"
                                   "RegisterShutdownCallback(\"OnGoodbye\")\n"
                                   "ThreadStart(function()\n"
                                   "    WaitForNextFrame()\n"
                                   "    error(\"the lamp is out\")\n"
                                   "end)\n"
                                   "ThreadStart(function()\n"
                                   "    WaitForNextFrame()\n"
                                   "    DemoLog(\"The keeper keeps watch.\")\n"
                                   "    while true do WaitForNextFrame() end\n"
                                   "end)\n";
const char* const kErrorLine = "the lamp is out";
const char* const kWatchLine = "The keeper keeps watch.";
const char* const kGoodbyeLine = "The keeper locks the door.";

class EngineEntry : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mHome.Create("entry_home").empty());
        ASSERT_FALSE(mGame.Create("entry_game").empty());
        GameFolderBuilder(mGame.Path()).Game("", kPlayingOnBoot);
    }

    TempFolder mHome;
    TempFolder mGame;
};

// Through a pipe, the error's line arrives while the game still runs; a stop
// signal then ends the run through the shutdown (its callback's line comes
// last) with exit code 0.
TEST_F(EngineEntry, ConsoleLinesReachAPipeWhileRunningAndStopSignalsEndTheRunCleanly) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        EngineRun run({mGame.Path()}, mHome.Path(), mHome.Path());
        ASSERT_TRUE(run.IsStarted());
        ASSERT_TRUE(run.WaitForLine(kErrorLine, HangGuard(kRunGuard))) << run.GetOutput();
        ASSERT_TRUE(run.WaitForLine(kWatchLine, HangGuard(kRunGuard))) << run.GetOutput();
        ASSERT_TRUE(run.Signal(signalNumber));
        const EngineRunResult result = run.Finish(HangGuard(kRunGuard));
        ASSERT_FALSE(result.mbTimedOut) << result.mOutput;
        EXPECT_EQ(result.mSignal, 0) << result.mOutput;
        EXPECT_EQ(result.mExitCode, 0) << result.mOutput;
        EXPECT_EQ(CountLinesHolding(result.mOutput, kErrorLine), 1) << result.mOutput;
        EXPECT_EQ(CountLinesHolding(result.mOutput, " received; the game ends"), 1) << result.mOutput;
        EXPECT_TRUE(result.mOutput.ends_with(std::string(kGoodbyeLine) + "\n")) << result.mOutput;
    }
}

struct EntryCase {
    const char* mName;
    // The command line; "<game>" stands for the game folder of the case.
    std::vector<std::string> mArguments;
    // Prepares the home folder of the case (null: nothing).
    std::function<void(const std::string& home)> mPrepare;
    // The one line that says what happened; "<home>" stands for the home.
    std::string mLine;
    int mExitCode;
    // Runs in a home of its own rather than beside the running first copy,
    // as a user without root's override of the write bit.
    bool mbOwnHome = false;
};

std::string Substituted(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// While a first copy runs (and holds the lock), each second start says in
// one line what is wrong or that it is refused, and exits with a failure
// code; a refused one names the first's lock and process.
TEST_F(EngineEntry, SecondStartsSayWhatIsWrongWhileAFirstRuns) {
    EngineRun first({mGame.Path()}, mHome.Path(), mHome.Path());
    ASSERT_TRUE(first.WaitForLine(kWatchLine, HangGuard(kRunGuard))) << first.GetOutput();

    TempFolder otherGame;
    ASSERT_FALSE(otherGame.Create("entry_other_game").empty());
    GameFolderBuilder(otherGame.Path()).Game("", "EngineQuit()\n");
    const auto makeDataFolder = [](const std::string& home, std::filesystem::perms perms) {
        const std::string maker = home + "data/Quobrine Games";
        std::filesystem::create_directories(maker);
        std::filesystem::permissions(maker, perms);
    };
    const std::string firstProcess = std::to_string(first.GetPid());
    const EntryCase cases[] = {
        {"missing folder", {"<game>absent"}, nullptr, "absent: no such folder", kFailedExitCode},
        {"no argument", {}, nullptr, "GameEngine: no game folder given", kUsageExitCode},
        {"unknown option", {"--foo", "<game>"}, nullptr, "GameEngine: unknown option --foo", kUsageExitCode},
        {"another game",
         {otherGame.Path()},
         nullptr,
         "GameEngine: another GameEngine is running (process " + firstProcess + "); its lock is <home>run/GameEngine.instance",
         kAlreadyRunningExitCode},
        {"read-only user folder",
         {"<game>"},
         [&](const std::string& home) {
             makeDataFolder(home, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         },
         "GameEngine: the user folder <home>data/Quobrine Games/ cannot be written: Permission denied",
         kFailedExitCode,
         true},
        {"user folder taken by a file",
         {"<game>"},
         [](const std::string& home) {
             std::filesystem::create_directories(home + "data");
             GameFolderBuilder(home).File("data/Quobrine Games", "not a folder\n");
         },
         "GameEngine: the user folder <home>data/Quobrine Games/ cannot be made: a file has its name",
         kFailedExitCode,
         true},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.mName);
        TempFolder ownHome;
        std::string home = mHome.Path();
        if (c.mbOwnHome) {
            home = ownHome.Create("entry_own_home");
            ASSERT_FALSE(home.empty());
        }
        if (c.mPrepare)
            c.mPrepare(home);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.mArguments)
            arguments.push_back(Substituted(argument, "<game>", mGame.Path()));
        EngineRun::Options options;
        options.mbWithoutRootOverride = c.mbOwnHome;
        EngineRun second(arguments, home, home, options);
        const EngineRunResult result = second.Finish(HangGuard(kRunGuard));
        ASSERT_FALSE(result.mbTimedOut) << result.mOutput;
        if (options.mbWithoutRootOverride && result.mExitCode == EngineRun::kNoUserNamespaceExitCode) {
            // Root writes everywhere; without a user namespace to drop that,
            // a read-only folder cannot be shown here.
            std::printf("[ SKIPPED  ] %s: no user namespace for root\n", c.mName);
            continue;
        }
        EXPECT_EQ(result.mExitCode, c.mExitCode) << result.mOutput;
        EXPECT_EQ(CountLinesHolding(result.mOutput, Substituted(c.mLine, "<home>", home)), 1) << result.mOutput;
        EXPECT_EQ(CountLinesHolding(result.mOutput, "lock"), c.mExitCode == kAlreadyRunningExitCode ? 1 : 0)
            << result.mOutput;
        // Read and write again, so the folder can be removed.
        if (c.mbOwnHome && std::filesystem::is_directory(home + "data/Quobrine Games"))
            std::filesystem::permissions(home + "data/Quobrine Games", std::filesystem::perms::owner_all);
    }

    ASSERT_TRUE(first.Signal(SIGTERM));
    const EngineRunResult result = first.Finish(HangGuard(kRunGuard));
    EXPECT_EQ(result.mExitCode, 0) << result.mOutput;
}

// "make run" starts the demo with --new-game: a save left by an earlier run
// does not turn it into the continued game, as a plain start does. Each run
// is stopped once its first story line has told which way it went.
TEST(EngineEntryDemo, NewGameBeginsTheStoryAnewWhateverSaveIsLeft) {
    const struct {
        std::vector<std::string> mOptions;
        const char* mFirstLine;
    } cases[] = {
        {{}, "The game finds the saved evening and loads it."},
        {{"--new-game"}, "\"Quobrine Demo\" begins;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mFirstLine);
        TempFolder home;
        ASSERT_FALSE(home.Create("entry_demo_home").empty());
        // What an earlier run left in the demo's user folder.
        GameFolderBuilder(home.Path()).File("data/Quobrine Games/Demo/demo_save.bundle", "an evening saved earlier");
        std::vector<std::string> arguments = c.mOptions;
        arguments.push_back(DEMO_GAME_FOLDER);
        EngineRun run(arguments, home.Path(), home.Path());
        const bool bFound = run.WaitForLine(c.mFirstLine, HangGuard(kRunGuard));
        run.Signal(SIGTERM);
        const EngineRunResult result = run.Finish(HangGuard(kRunGuard));
        EXPECT_TRUE(bFound) << result.mOutput;
        EXPECT_EQ(CountLinesHolding(result.mOutput, "finds the saved evening"), c.mOptions.empty() ? 1 : 0)
            << result.mOutput;
    }
}

} // namespace
