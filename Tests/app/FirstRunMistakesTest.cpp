// The mistakes of a first run, each met as a new user meets it through the
// GameEngine executable or the enciphering tool: every one ends with a line
// that points at its fix.

#include "EngineRun.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using EngineTest::CountLinesHolding;
using EngineTest::EngineRunResult;
using EngineTest::GameFolderBuilder;

constexpr std::chrono::minutes kRunGuard{2};

struct Folders {
    TempFolder home;
    TempFolder game;
    Folders() {
        EXPECT_FALSE(home.Create("mistake_home").empty());
        EXPECT_FALSE(game.Create("mistake_game").empty());
    }
};

EngineRunResult RunIn(std::vector<std::string> arguments, const Folders& folders) {
    EngineTest::EngineRun run(std::move(arguments), folders.game.Path(), folders.home.Path());
    return run.Finish(HangGuard(kRunGuard));
}

// The source folder of the demo, whose scripts are plain text: the line
// says how scripts are made and names the built demo to play instead.
TEST(FirstRunMistakes, TheDemosSourceFolderPointsAtTheBuiltOne) {
    Folders folders;
    const std::string source = std::filesystem::canonical(ENGINE_SOURCE_DIR "/../Games/Demo").string();
    const std::string built = std::filesystem::canonical(DEMO_GAME_FOLDER).string();
    const EngineRunResult run = RunIn({source}, folders);
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(EngineTest::kFailedExitCode, run.mExitCode) << run.mOutput;
    EXPECT_EQ(1, CountLinesHolding(run.mOutput, source + ": its scripts are plain text (_resdemo.lua); the engine runs "
                                                         "enciphered scripts only: write each with encipher_script "
                                                         "<source> <destination>; this looks like a game's source "
                                                         "folder: play its built game, " + built))
        << run.mOutput;
    EXPECT_EQ(0, CountLinesHolding(run.mOutput, "Couldn't read file")) << run.mOutput;
}

// Each wrong game says what is wrong, and no line after it blames a file
// the failure above kept from being found.
TEST(FirstRunMistakes, EachWrongGameEndsWithItsOwnReason) {
    struct GameCase {
        const char* mName;
        void (*mBuild)(const GameFolderBuilder& game);
        const char* mLine;
    } const cases[] = {
        {"plain-text scripts",
         [](const GameFolderBuilder& game) {
             game.File("_resgame.lua", EngineTest::kGameDescription);
             game.File("_boot.lua", "EngineQuit()\n");
         },
         ": its scripts are plain text (_resgame.lua); the engine runs enciphered scripts only: write each with "
         "encipher_script <source> <destination>"},
        {"a plain-text boot script",
         [](const GameFolderBuilder& game) {
             game.Script("_resgame.lua", EngineTest::kGameDescription);
             game.File("_boot.lua", "EngineQuit()\n");
         },
         "The engine runs enciphered scripts only: write each with encipher_script <source> <destination>"},
        {"a failing description",
         [](const GameFolderBuilder& game) {
             game.Script("_resgame.lua", "RegisterTheMap()\n");
             game.File("_boot.lua", "EngineQuit()\n");
         },
         "_boot.lua was not run: no location holds it, as 1 resource description above did not load"},
        {"a refused description beside a good one",
         [](const GameFolderBuilder& game) {
             game.File("_resgame.lua", EngineTest::kGameDescription);
             game.Script("_resnotes.lua", "local notes = {}\n");
             game.File("_boot.lua", "EngineQuit()\n");
         },
         "_boot.lua was not run: no location holds it, as 1 resource description above did not load"},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Folders folders;
        c.mBuild(GameFolderBuilder(folders.game.Path()));
        const EngineRunResult run = RunIn({"."}, folders);
        ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
        EXPECT_EQ(EngineTest::kFailedExitCode, run.mExitCode) << run.mOutput;
        EXPECT_EQ(1, CountLinesHolding(run.mOutput, c.mLine)) << run.mOutput;
        EXPECT_EQ(0, CountLinesHolding(run.mOutput, "Couldn't read file")) << run.mOutput;
    }
}

// A picture or sound file whose folder is missing or read-only is refused
// before the game plays, as a wrong command line is.
TEST(FirstRunMistakes, OutputFilesWhoseFolderCannotTakeThemAreRefusedAtStart) {
    Folders folders;
    GameFolderBuilder(folders.game.Path()).Game("", "EngineQuit()\n");
    const std::string locked = folders.home.Path() + "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    struct OutputCase {
        const char* mOption;
        std::string mFile;
        std::string mLine;
    } const cases[] = {
        {"--picture", "nowhere/shot.png", "--picture nowhere/shot.png: the folder nowhere does not exist"},
        {"--sound", "nowhere/mix.wav", "--sound nowhere/mix.wav: the folder nowhere does not exist"},
        {"--sound", locked + "/mix.wav", "--sound " + locked + "/mix.wav: the folder " + locked + " cannot be written"},
    };
    const bool bRootWrites = ::access(locked.c_str(), W_OK) == 0;
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.mFile);
        if (bRootWrites && c.mLine.ends_with("cannot be written"))
            continue;   // root writes through a read-only folder
        const EngineRunResult run = RunIn({c.mOption, c.mFile, "."}, folders);
        ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
        EXPECT_EQ(2, run.mExitCode) << run.mOutput;
        EXPECT_EQ(1, CountLinesHolding(run.mOutput, "GameEngine: " + c.mLine)) << run.mOutput;
    }
    ::chmod(locked.c_str(), 0755);
}

// The enciphering tool's help is asked for, not a mistake.
TEST(FirstRunMistakes, TheEncipheringToolPrintsItsUsageOnHelp) {
    const std::string tool = std::filesystem::path(GAME_ENGINE_PROGRAM).parent_path().string() + "/encipher_script";
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        FILE* const run = ::popen((tool + " " + option + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(nullptr, run);
        std::string output;
        char buffer[256];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, run)) > 0;)
            output.append(buffer, count);
        const int status = ::pclose(run);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(0u, output.find("usage: encipher_script <source> <destination>\n")) << output;
    }
}

} // namespace
