// The GameEngine executable run on game folders that miss a piece of
// content, or whose scripts name what is not there: the console names the
// missing piece, by its file name, when it happens, as often as the case
// asks and no more.

#include "DemoContent.h"
#include "EngineRun.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

using EngineTest::GameFolderBuilder;

// Ends the game once a few frames have run, so what the frames do is seen.
const char* const kQuitAfterFrames =
    "ThreadStart(function() for frame = 1, 10 do WaitForNextFrame() end EngineQuit() end)\n";

struct MissingContentCase {
    const char* mName;
    // The demo's written places are in the folder, less this file ("" none).
    bool mbDemoPlaces;
    const char* mRemoved;
    // The boot script, before the frames that end the game.
    const char* mBoot;
    // The line that names what is missing, and how many such lines come.
    const char* mLine;
    int mCount;
    // Text no line may hold (a name given as a number), or null.
    const char* mForbidden;
};

void PrintTo(const MissingContentCase& row, std::ostream* out) { *out << row.mName; }

const MissingContentCase kCases[] = {
    {"Load of a file no location holds", false, "", "Load('nosuch.prop')\n", "Load: nosuch.prop could not be loaded", 1,
     "the resource could not be loaded"},
    {"LoadWithEncryptionKey of a file no location holds", false, "", "LoadWithEncryptionKey('nosuch.prop')\n",
     "LoadWithEncryptionKey: nosuch.prop could not be loaded", 1, nullptr},
    {"Unload of a file no location holds", false, "", "Unload('nosuch.prop')\n",
     "Unload: nosuch.prop could not be unloaded", 1, nullptr},
    {"ResourceSetNonPurgable of a file no location holds", false, "", "ResourceSetNonPurgable('nosuch.prop', true)\n",
     "ResourceSetNonPurgable: nosuch.prop could not be loaded", 1, nullptr},
    // The line comes once per name, whatever its case and however often or
    // by which sibling it is played.
    {"SoundPlay of a sound no location holds", false, "",
     "SoundPlay('nosuch.wav')\nSoundPlay('nosuch.wav')\nSoundPlayNoReturn('NoSuch.wav')\n",
     "nosuch.wav could not be loaded", 1, nullptr},
    {"AudioPlay and VoicePlay of sounds no location holds", false, "",
     "AudioPlay('gone.wav')\nVoicePlay('gone.wav')\nVoicePlay('said.wav')\n", "could not be loaded", 2, nullptr},
    {"ChorePlay of a chore no location holds", false, "",
     "ChorePlay('nosuch.chore')\nChorePlay('nosuch.chore')\nChoreGoToPauseAndKill('NOSUCH.chore', 0)\n",
     "nosuch.chore could not be loaded", 1, nullptr},
    {"ChorePlay of two chores no location holds", false, "", "ChorePlay('one.chore')\nChorePlay('two.chore')\n",
     "ChorePlay: ", 2, nullptr},
    // The loader names the scene it could not read.
    {"ScenePreload of a scene no location holds", false, "", "ScenePreload('nosuchscene', 0)\n",
     "Asynchronous load of resource nosuchscene.scene: ", 1, "resource 0"},
    // In a script thread, which the error ends while the game goes on.
    {"require of a chapter that is not there", false, "",
     "ThreadStart(function()\n    require('nosuch_chapter.lua')\nend)\n",
     "_boot.lua:2: Couldn't read file: nosuch_chapter.lua", 1, nullptr},
    {"dofile of a chapter that is not there", false, "",
     "ThreadStart(function()\n\n\n    dofile('nosuch_chapter.lua')\nend)\n",
     "_boot.lua:4: Couldn't read file: nosuch_chapter.lua", 1, nullptr},
    {"AgentCreate with a class no location holds", true, "",
     "SceneOpen('shore_folk')\nfunction shore_folk() AgentCreate('buoy', 'demo_buoy.prop') end\n",
     "AgentCreate: agent buoy: its property set demo_buoy.prop does not load", 1, nullptr},
    // A misspelt key of an agent's own set names the agent's set.
    {"a key an agent's set lacks", true, "",
     "SceneOpen('shore_folk')\n"
     "function shore_folk() AgentGetProperties('gull')['Text Strin'] = 'hello' end\n",
     "key Text Strin is not in set \"gull:gull\" Agent Properties or its parents", 1, nullptr},
    // The scene's agent whose class file is gone is named with the class.
    {"a scene agent whose class is gone", true, "demo_boat.prop", "SceneOpen('harbour')\nfunction harbour() end\n",
     "Scene harbour.scene: agent boat: its class ", 1, nullptr},
    // A scene of no camera draws nothing: said once, at once.
    {"only a scene without a camera open", true, "", "SceneOpen('shore_folk')\nfunction shore_folk() end\n",
     "No frame can be presented: the open scenes (shore_folk.scene) have no camera", 1, nullptr},
    // The particle files the lamp's emitters load load by name too.
    {"Load of the particle files the emitters load", true, "",
     "SceneOpen('lighthouse')\n"
     "function lighthouse()\n"
     "    for _, name in ipairs({'spark.particle', 'lamp_glow.particle'}) do\n"
     "        if not Load(name) then error(name .. ' did not load by name') end\n"
     "    end\n"
     "end\n",
     "particle", 0, nullptr},
    {"a scene with a camera open", true, "", "SceneOpen('harbour')\nfunction harbour() end\n", "No frame can be presented",
     0, nullptr},
};

class MissingContentReport : public testing::TestWithParam<MissingContentCase> {};

TEST_P(MissingContentReport, NamesWhatIsMissing) {
    const MissingContentCase& row = GetParam();
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("missing_home").empty());
    ASSERT_FALSE(game.Create("missing_game").empty());
    if (row.mbDemoPlaces)
        EngineTest::CopyDemoPlaces(game.Path());
    if (*row.mRemoved)
        ASSERT_TRUE(std::filesystem::remove(game.Path() + row.mRemoved)) << row.mRemoved;
    GameFolderBuilder(game.Path()).Game("", std::string(row.mBoot) + kQuitAfterFrames);

    EngineTest::EngineRun run({game.Path()}, home.Path(), home.Path());
    const EngineTest::EngineRunResult result = run.Finish(HangGuard(kRunGuard));
    ASSERT_FALSE(result.mbTimedOut) << result.mOutput;
    EXPECT_EQ(result.mExitCode, 0) << result.mOutput;
    EXPECT_EQ(EngineTest::CountLinesHolding(result.mOutput, row.mLine), row.mCount)
        << "wanted " << row.mCount << " lines holding \"" << row.mLine << "\"; the output:\n"
        << result.mOutput;
    if (row.mForbidden)
        EXPECT_EQ(EngineTest::CountLinesHolding(result.mOutput, row.mForbidden), 0) << result.mOutput;
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingContentReport, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MissingContentCase>& info) {
                             return EngineTest::CaseTestName(info.param.mName);
                         });

} // namespace
