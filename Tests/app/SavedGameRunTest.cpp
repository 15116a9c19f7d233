// Saved games across runs of the GameEngine executable, as a player meets
// them: a save made in one run is loaded by the next and resumes the script
// that made it; what a run killed in the middle of a write leaves in the
// user's folders is gone when the game starts again, and nothing else is.

#include "EngineRun.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using EngineTest::GameFolderBuilder;
using RunResult = EngineTest::EngineRunResult;

RunResult RunGame(const TempFolder& game, const TempFolder& home) {
    EngineTest::EngineRun run({game.Path()}, home.Path(), home.Path());
    return run.Finish(HangGuard(kRunGuard));
}

// The user's folders of a game run with `home` as its home.
std::string GameFolderName(const TempFolder& game) {
    return std::filesystem::path(game.Path()).parent_path().filename().string();
}
std::string UserFolder(const TempFolder& game, const TempFolder& home) {
    return home.Path() + "data/Quobrine Games/" + GameFolderName(game) + "/";
}
std::string TempSpaceFolder(const TempFolder& game, const TempFolder& home) {
    return home.Path() + "cache/Quobrine Games/" + GameFolderName(game) + "/Temp/";
}

// The first lines of every script of these games: run as the loaded game,
// the script says so and the game ends.
std::string ResumedLine(const std::string& script) { return "The save resumed " + script + "."; }
std::string EndsWhenResumed(const std::string& script) {
    return "if loaded then\n"
           "    DemoLog(\"" + ResumedLine(script) + "\")\n"
           "    EngineQuit()\n"
           "    return\n"
           "end\n";
}
// The second run of the boot script finds the save and loads it.
const char kLoadsTheSave[] = "if FileExists(\"evening.bundle\") then\n"
                             "    LoadGame(\"evening\")\n"
                             "    return\n"
                             "end\n";
const char kSaves[] = "if not SaveGame(\"evening\") then EngineQuitWithError(\"The save failed.\") end\n";
// Quits once the bundle's file is written, which may be after SaveGame
// returned.
const char kQuitsOnceWritten[] = "while IsSaving() do WaitForNextFrame() end\n"
                                 "EngineQuit()\n";
std::string InAThread(const std::string& body) { return "ThreadStart(function()\n" + body + "end)\n"; }

struct ResumeCase {
    const char* mName;
    std::string mBoot;
    std::string mChapter;   // chapter.lua, when the case has one
    const char* mResumed;   // the script the loaded game runs
};

TEST(SavedGameRun, LoadingASaveResumesTheScriptThatMadeIt) {
    const ResumeCase cases[] = {
        {"the boot script's top-level code",
         EndsWhenResumed("_boot.lua") + kLoadsTheSave + kSaves + InAThread(kQuitsOnceWritten), "", "_boot.lua"},
        {"a thread the boot script started",
         EndsWhenResumed("_boot.lua") + kLoadsTheSave +
             InAThread(std::string("WaitForNextFrame()\n") + kSaves + kQuitsOnceWritten),
         "", "_boot.lua"},
        {"the top-level code of a script the boot script started",
         EndsWhenResumed("_boot.lua") + kLoadsTheSave + "LoadScript(\"chapter.lua\")\n",
         EndsWhenResumed("chapter.lua") + kSaves + InAThread(kQuitsOnceWritten), "chapter.lua"},
    };
    for (const ResumeCase& resume : cases) {
        SCOPED_TRACE(resume.mName);
        TempFolder home;
        TempFolder game;
        ASSERT_FALSE(home.Create("resume_home").empty());
        ASSERT_FALSE(game.Create("resume_game").empty());
        const GameFolderBuilder builder(game.Path());
        builder.Game("", resume.mBoot);
        // The project script runs at every start; a save must never name it.
        builder.Script("_project.lua", EndsWhenResumed("_project.lua"));
        if (!resume.mChapter.empty())
            builder.Script("chapter.lua", resume.mChapter);

        const RunResult saving = RunGame(game, home);
        ASSERT_FALSE(saving.mbTimedOut) << saving.mOutput;
        ASSERT_EQ(saving.mExitCode, 0) << saving.mOutput;
        ASSERT_TRUE(std::filesystem::exists(UserFolder(game, home) + "evening.bundle")) << saving.mOutput;

        const RunResult loading = RunGame(game, home);
        ASSERT_FALSE(loading.mbTimedOut) << loading.mOutput;
        EXPECT_EQ(loading.mExitCode, 0) << loading.mOutput;
        EXPECT_EQ(EngineTest::CountLinesHolding(loading.mOutput, ResumedLine(resume.mResumed)), 1)
            << loading.mOutput;
        EXPECT_EQ(EngineTest::CountLinesHolding(loading.mOutput, "The save resumed "), 1) << loading.mOutput;
    }
}

const char kSweepReport[] = "Removed what interrupted writes left in ";

TEST(SavedGameRun, StartingRemovesOnlyTheLeftoversOfInterruptedWrites) {
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("litter_home").empty());
    ASSERT_FALSE(game.Create("litter_game").empty());
    GameFolderBuilder(game.Path()).Game("", "EngineQuit()\n");
    struct Folder {
        std::string mPath;
        const char* mReportedAs;
    } const user{UserFolder(game, home), "the user's folder"}, temp{TempSpaceFolder(game, home), "the temporary folder"};

    struct Planted {
        const Folder& mFolder;
        const char* mName;
        bool mbLeftover;   // named as a replacing write names its temporary
    } const planted[] = {
        {user, "k.bundle.1500.tmp", true},
        {user, "prefs.prop.1501.tmp", true},
        {temp, "upload.json.7.tmp", true},
        {user, "k.bundle.tmp", false},
        {user, "k.bundle.15x0.tmp", false},
        {user, "notes.1502.tmp.bak", false},
        {user, "k.bundle.1499.TMP", false},
        {temp, "session_4_2.tmp", false},
    };
    for (const Planted& file : planted) {
        std::filesystem::create_directories(file.mFolder.mPath);
        std::ofstream(file.mFolder.mPath + file.mName) << "written before the kill";
    }

    const RunResult run = RunGame(game, home);
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    // One line for each folder that held leftovers, naming them.
    std::vector<std::string> reports;
    for (const std::string& line : EngineTest::Lines(run.mOutput))
        if (line.find(kSweepReport) != std::string::npos)
            reports.push_back(line);
    EXPECT_EQ(reports.size(), 2u) << run.mOutput;
    for (const Planted& file : planted) {
        SCOPED_TRACE(file.mName);
        EXPECT_EQ(std::filesystem::exists(file.mFolder.mPath + file.mName), !file.mbLeftover);
        int named = 0;
        for (const std::string& report : reports)
            named += report.find(file.mName) != std::string::npos &&
                     report.find(file.mFolder.mReportedAs) != std::string::npos;
        EXPECT_EQ(named, file.mbLeftover ? 1 : 0) << run.mOutput;
    }
    EXPECT_TRUE(std::filesystem::exists(user.mPath + "prefs.prop")) << "the preferences are written as ever";

    const RunResult again = RunGame(game, home);
    EXPECT_EQ(again.mExitCode, 0) << again.mOutput;
    EXPECT_EQ(EngineTest::CountLinesHolding(again.mOutput, kSweepReport), 0) << "nothing is left to report";
}

} // namespace
