// The GameEngine executable started as a player starts it, on game folders
// that are wrong or broken: each run must end by itself with one line that
// names the file and what is wrong, and a failure exit code. A run that
// does not end is killed and fails its case.

#include "GameEngine/app/content/DemoSoundContent.h"
#include "GameEngine/render/resources/K3Texture.h"

#include "../audio/SoundTone.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../platform/d3d9/PngReader.h"
#include "DemoContent.h"
#include "EngineRun.h"
#include "HarbourPicture.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

using EngineTest::kFailedExitCode;

const char* const kDescription = EngineTest::kGameDescription;
const char* const kQuittingBoot = "EngineQuit()\n";

using EngineTest::GameFolderBuilder;
using RunResult = EngineTest::EngineRunResult;

// Runs the executable with `arguments` from `workingFolder`, with the user's
// folders under `home`; standard output and error together.
RunResult RunEngine(std::vector<std::string> arguments, const std::string& workingFolder, const std::string& home) {
    EngineTest::EngineRun run(std::move(arguments), workingFolder, home);
    return run.Finish(HangGuard(kRunGuard));
}

struct BrokenGameCase {
    const char* mName;
    void (*mBuild)(const GameFolderBuilder& game);
    // The command line's argument, relative to the game folder ("" is the
    // folder itself).
    const char* mArgument;
    // Text of the one line that says what is wrong.
    const char* mLine;
    int mExitCode;
};

void PrintTo(const BrokenGameCase& broken, std::ostream* out) { *out << broken.mName; }

const BrokenGameCase kBrokenGames[] = {
    {"missing folder", [](const GameFolderBuilder&) {}, "absent", "absent: no such folder", kFailedExitCode},
    {"empty folder", [](const GameFolderBuilder&) {}, "", ": the folder is empty; it holds no game", kFailedExitCode},
    {"plain file", [](const GameFolderBuilder& game) { game.File("notes.txt", "a plain file\n"); }, "notes.txt",
     "notes.txt: not a folder", kFailedExitCode},
    {"no resource description",
     [](const GameFolderBuilder& game) {
         game.Script("_boot.lua", kQuittingBoot);
         game.Script("_project.lua", "local project = 1\n");
     },
     "", ": not a game: no resource description (_res*.lua)", kFailedExitCode},
    // A game one folder down: the folder above is no game, and nothing below
    // it is searched.
    {"game only in a folder below",
     [](const GameFolderBuilder& game) { game.Game("Nested/", kQuittingBoot); }, "",
     ": not a game: no resource description (_res*.lua)", kFailedExitCode},
    {"path ending in .. above the game",
     [](const GameFolderBuilder& game) { game.Game("Nested/", kQuittingBoot); }, "Nested/..",
     ": not a game: no resource description (_res*.lua)", kFailedExitCode},
    {"no boot script", [](const GameFolderBuilder& game) { game.Script("_resgame.lua", kDescription); }, "",
     "Couldn't read file: _boot.lua", kFailedExitCode},
    {"boot script not enciphered",
     [](const GameFolderBuilder& game) {
         game.Script("_resgame.lua", kDescription);
         game.File("_boot.lua", kQuittingBoot);
     },
     "", "Unencrypted: _boot.lua", kFailedExitCode},
    {"runtime error in the boot script",
     [](const GameFolderBuilder& game) { game.Game("", "local ready = true\nStartTheStory()\n"); }, "",
     "_boot.lua:2: attempt to call global 'StartTheStory' (a nil value)", kFailedExitCode},
    {"syntax error in the project script",
     [](const GameFolderBuilder& game) {
         game.Game("", kQuittingBoot);
         game.Script("_project.lua", "local project = {}\nproject.name = = 1\n");
     },
     "", "_project.lua:2: unexpected symbol near '='", kFailedExitCode},
    {"runtime error in the project script",
     [](const GameFolderBuilder& game) {
         game.Game("", kQuittingBoot);
         game.Script("_project.lua", "SetProjectName()\n");
     },
     "", "_project.lua:1: attempt to call global 'SetProjectName' (a nil value)", kFailedExitCode},
    // During play an error ends only its script thread: the game goes on to
    // its own end.
    {"script error during play",
     [](const GameFolderBuilder& game) {
         game.Game("", "ThreadStart(function()\n"
                       "    WaitForNextFrame()\n"
                       "    local lamp = nil\n"
                       "    lamp.lit = true\n"
                       "end)\n"
                       "ThreadStart(function()\n"
                       "    for frame = 1, 5 do WaitForNextFrame() end\n"
                       "    EngineQuit()\n"
                       "end)\n");
     },
     "", "_boot.lua:4: attempt to index local 'lamp' (a nil value)", 0},
    // A game that stops its story on an error ends as failed.
    {"game stopped on an error",
     [](const GameFolderBuilder& game) {
         game.Game("", "ThreadStart(function()\n"
                       "    for frame = 1, 3 do WaitForNextFrame() end\n"
                       "    EngineQuitWithError(\"Demo stopped: the lamp went out\")\n"
                       "end)\n");
     },
     "", "Demo stopped: the lamp went out", kFailedExitCode},
};

class GameFolderRun : public testing::TestWithParam<BrokenGameCase> {};

TEST_P(GameFolderRun, EndsWithOneLineNamingTheFault) {
    const BrokenGameCase& broken = GetParam();
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("run_home").empty());
    ASSERT_FALSE(game.Create("run_game").empty());
    broken.mBuild(GameFolderBuilder(game.Path()));
    const std::string argument = game.Path() + broken.mArgument;

    const RunResult run = RunEngine({argument}, home.Path(), home.Path());
    ASSERT_FALSE(run.mbTimedOut) << "the run did not end; its output:\n" << run.mOutput;
    EXPECT_EQ(run.mExitCode, broken.mExitCode) << run.mOutput;
    EXPECT_EQ(EngineTest::CountLinesHolding(run.mOutput, broken.mLine), 1) << "wanted one line holding \"" << broken.mLine << "\"; the output:\n" << run.mOutput;
}

INSTANTIATE_TEST_SUITE_P(BrokenGames, GameFolderRun, testing::ValuesIn(kBrokenGames),
                         [](const testing::TestParamInfo<BrokenGameCase>& info) {
                             return EngineTest::CaseTestName(info.param.mName);
                         });

// "." from inside the game folder, and a path that ends in "..", name the
// game folder itself: its user folder is made and the preferences kept.
TEST(GameFolderRunPaths, RelativeNamesReachTheUserFolderOfTheGame) {
    struct PathCase {
        const char* mWorkingFolder;   // relative to the game folder
        const char* mArgument;
    } const cases[] = {
        {"", "."},
        {"Levels/", ".."},
        {"", "Levels/.."},
    };
    for (const PathCase& path : cases) {
        TempFolder home;
        TempFolder game;
        ASSERT_FALSE(home.Create("run_home").empty());
        ASSERT_FALSE(game.Create("run_game").empty());
        const GameFolderBuilder builder(game.Path());
        builder.Game("", kQuittingBoot);
        std::filesystem::create_directories(game.Path() + "Levels");

        const RunResult run = RunEngine({path.mArgument}, game.Path() + path.mWorkingFolder, home.Path());
        ASSERT_FALSE(run.mbTimedOut) << path.mArgument << ": " << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << path.mArgument << ": " << run.mOutput;
        const std::string folderName = std::filesystem::path(game.Path()).parent_path().filename().string();
        EXPECT_TRUE(std::filesystem::exists(home.Path() + "data/Quobrine Games/" + folderName + "/prefs.prop"))
            << path.mArgument << " from " << path.mWorkingFolder << ": " << run.mOutput;
    }
}

// A game whose content lies in nested folders starts, and the resource
// description deepest in them maps its folder: the walk for descriptions
// reached every folder, among them one beside another below a third.
TEST(GameFolderRunFolders, NestedContentFoldersAreSearched) {
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("run_home").empty());
    ASSERT_FALSE(game.Create("run_game").empty());
    const GameFolderBuilder builder(game.Path());
    builder.Game("", "if not ResourceExists(\"lantern.txt\") then\n"
                     "    EngineQuitWithError(\"lantern.txt was not found\")\n"
                     "end\n"
                     "EngineQuit()\n");
    for (const char* folder : {"sub/a", "sub/b/c", "sub/b/d", "more/x", "more/y/z"})
        std::filesystem::create_directories(game.Path() + folder);
    builder.Script("sub/b/d/_resdeep.lua", "local deep = CreateResourceLocationConfiguration(\"Deep\")\n"
                                           "deep.enableMode = \"constant\"\n"
                                           "deep.logicalDestination = \"<>\"\n"
                                           "RegisterResourceLocationConfiguration(deep)\n");
    builder.File("sub/b/d/lantern.txt", "lit\n");

    const RunResult run = RunEngine({game.Path()}, home.Path(), home.Path());
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(run.mSignal, 0) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
}

// The demo's places with the boot script, run with "--picture <file>": the
// run, and the picture it left decoded (empty when there is none).
RunResult RunDemoPlacesForPicture(const std::string& boot, PngReader::Picture& decoded) {
    TempFolder home;
    TempFolder game;
    if (home.Create("run_home").empty() || game.Create("run_game").empty())
        return {};
    EngineTest::CopyDemoPlaces(game.Path());
    GameFolderBuilder(game.Path()).Game("", boot);
    const std::string picture = home.Path() + "last frame.png";
    const RunResult run = RunEngine({"--picture", picture, game.Path()}, home.Path(), home.Path());
    std::ifstream file(picture, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!PngReader::Read(bytes, decoded).empty())
        decoded = PngReader::Picture();
    return run;
}

// "--picture <file>" leaves the last presented frame: the back buffer, cleared
// to the background colour (black by default) each frame the harbour is drawn,
// with the boat drawn in its paint and nothing outlined: no selection box
// the harbour does not ask for, no mesh's bounds.
TEST(GameFolderRunPicture, LeavesTheLastPresentedFrameAsAPng) {
    PngReader::Picture decoded;
    const RunResult run = RunDemoPlacesForPicture("SceneOpen(\"harbour\")\n"
                                                  "ThreadStart(function()\n"
                                                  "    for frame = 1, 5 do WaitForNextFrame() end\n"
                                                  "    EngineQuit()\n"
                                                  "end)\n",
                                                  decoded);
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    ASSERT_GT(decoded.width, 0u) << run.mOutput;
    ASSERT_GT(decoded.height, 0u);
    const std::array<uint8_t, 4> black{0, 0, 0, 255};
    EXPECT_EQ(decoded.At(0, 0), black);
    EXPECT_EQ(decoded.At(decoded.width - 1, decoded.height - 1), black);
    EngineTest::ExpectHarbourDrawnUnoutlined(decoded, black);
    EngineTest::ExpectNoSelectionBoxes(decoded);
}

// "--sound <file>" leaves what the middleware mixed as a 16-bit stereo 48 kHz
// WAV, as long as the game time the run served, across a restart of the
// engine (a quarter of a second before it, a quarter after), all silent while
// nothing plays (the boat's rigging, the harbour's one sound, left out).
TEST(GameFolderRunSound, LeavesTheMixAsAWav) {
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("run_home").empty());
    ASSERT_FALSE(game.Create("run_game").empty());
    EngineTest::CopyDemoPlaces(game.Path());
    std::filesystem::remove(game.Path() + DemoSound::kRiggingName);
    GameFolderBuilder(game.Path()).Game("", "SceneOpen(\"harbour\")\n"
                                            "ThreadStart(function()\n"
                                            "    Sleep(0.25)\n"
                                            "    if GetResetCode() == 2 then EngineQuit() else ResetEngine() end\n"
                                            "end)\n");
    const std::string sound = home.Path() + "the run.wav";
    const RunResult run = RunEngine({"--sound", sound, game.Path()}, home.Path(), home.Path());
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("The sound of the run written to " + sound), std::string::npos) << run.mOutput;

    std::ifstream file(sound, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u) << run.mOutput;
    auto text = [&](size_t at) { return std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4)); };
    auto u16 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(text(0), "RIFF");
    EXPECT_EQ(text(8), "WAVE");
    EXPECT_EQ(text(12), "fmt ");
    EXPECT_EQ(u16(20), 1u) << "PCM";
    EXPECT_EQ(u16(22), 2u) << "channels";
    EXPECT_EQ(u32(24), 48000u) << "rate";
    EXPECT_EQ(u16(34), 16u) << "bits";
    ASSERT_EQ(text(36), "data");
    const uint32_t data = u32(40);
    EXPECT_EQ(bytes.size(), 44u + data);
    // Each half's last frame may end before its mix is taken: a 30 Hz
    // frame of slack a half, far less than a half's 12,000 frames.
    EXPECT_GE(data, 2u * (12000u - 48000u / 30u) * 4u) << "both halves of the run";
    EXPECT_LT(data, 2u * 48000u * 4u) << "about half a second of game time, not the audio thread's passes";
    EXPECT_EQ(data % 4u, 0u) << "whole frames";
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](uint8_t b) { return b == 0; })) << "silence";
}

// The stereo frames of a 16-bit stereo WAV written as the stand-in writes
// it (a 44-byte header); empty when the file is not one.
std::vector<int16_t> ReadStereoWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() < 44 || std::string(bytes.begin() + 36, bytes.begin() + 40) != "data")
        return samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(int16_t(uint16_t(bytes[at]) | uint16_t(bytes[at + 1]) << 8));
    return samples;
}

// The stretches of sound in interleaved stereo samples, as [first, last]
// frames; a silence shorter than `gap` frames does not end one.
std::vector<std::pair<size_t, size_t>> SoundStretches(const std::vector<int16_t>& samples, size_t gap) {
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t frame = 0; frame < samples.size() / 2; ++frame) {
        if (samples[2 * frame] == 0 && samples[2 * frame + 1] == 0)
            continue;
        if (stretches.empty() || frame - stretches.back().second > gap)
            stretches.emplace_back(frame, frame);
        stretches.back().second = frame;
    }
    return stretches;
}

// A probe game: a second's beep played to its end, two seconds' sleep, the
// beep again and a second and a half more. Its WAV keeps the game's clock:
// each beep lasts its second, they start three seconds apart, and the file
// is as long as the game time the run served (within a few frames).
TEST(GameFolderRunSound, TheWavKeepsTheGameTimeOfItsSounds) {
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("run_home").empty());
    ASSERT_FALSE(game.Create("run_game").empty());
    const std::vector<uint8_t> beep = SoundTest::Tone(1.0f);
    const GameFolderBuilder builder(game.Path());
    builder.File("beep.wav", std::string(beep.begin(), beep.end()));
    builder.Game("", "ThreadStart(function()\n"
                     "    SoundPlayAndWait(\"beep.wav\")\n"
                     "    Sleep(2)\n"
                     "    SoundPlay(\"beep.wav\")\n"
                     "    Sleep(1.5)\n"
                     "    DemoLog(\"game time \" .. GetTotalTime())\n"
                     "    EngineQuit()\n"
                     "end)\n");
    const std::string sound = home.Path() + "probe.wav";
    const RunResult run = RunEngine({"--sound", sound, game.Path()}, home.Path(), home.Path());
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    const size_t line = run.mOutput.find("game time ");
    ASSERT_NE(line, std::string::npos) << run.mOutput;
    const double gameTime = std::strtod(run.mOutput.c_str() + line + 10, nullptr);

    constexpr double kRate = 48000.0;
    const std::vector<int16_t> samples = ReadStereoWav(sound);
    const auto stretches = SoundStretches(samples, size_t(0.1 * kRate));
    ASSERT_EQ(stretches.size(), 2u) << samples.size() / 2 << " frames";
    for (const auto& [first, last] : stretches)
        EXPECT_NEAR(double(last + 1 - first) / kRate, 1.0, 0.02) << "a beep lasts its second";
    EXPECT_NEAR(double(stretches[1].first - stretches[0].first) / kRate, 3.0, 0.1) << "onset to onset";
    // The frames after the line and before the sound system goes.
    EXPECT_NEAR(double(samples.size() / 2) / kRate, gameTime, 0.25);
}

// The lighthouse with the keeper standing at rest, as its first frames show it.
const char* const kLighthouseAtRest = "SceneOpen(\"lighthouse\")\n"
                                      "ThreadStart(function()\n"
                                      "    for frame = 1, 5 do WaitForNextFrame() end\n"
                                      "    EngineQuit()\n"
                                      "end)\n";

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Where the keeper's walk to the steps ends (Games/Demo/demo_input.lua), and
// how high the lamp hangs once the evening is saved (Games/Demo/_boot.lua).
constexpr double kKeeperAtTheSteps[3] = {4.0, 0.0, 1.5};
constexpr double kLampHungHigher = 23.0;

// The pictures the demo run as "make run" runs it leaves of each scene it
// opens, beside the last (in `folder`): the harbour at dawn, the boat moored at the pier
// in its paint, the harbour master's name in rose and the sign on its
// board; the lighthouse at the end of the evening, seen through its own
// camera again once the skiff's has given the view back, its stairs and
// the keeper, who has walked to the steps, lit by the lamp hung higher, and
// the lamp's beam outlined in its yellow; and the harbour at night, which
// is the last picture. Nothing else is outlined.
void ExpectTheDemosScenePictures(const std::string& folder) {
    const std::array<uint8_t, 4> black{0, 0, 0, 255};
    std::array<PngReader::Picture, 3> scenes;
    const char* const files[] = {"demo-1-harbour.png", "demo-2-lighthouse.png", "demo-3-harbour.png"};
    for (size_t i = 0; i < scenes.size(); ++i) {
        ASSERT_EQ(PngReader::Read(ReadFileBytes(folder + files[i]), scenes[i]), "") << files[i];
        SCOPED_TRACE(files[i]);
        EngineTest::ExpectNoSelectionBoxes(scenes[i]);
    }
    {
        SCOPED_TRACE("the harbour at dawn");
        const PngReader::Picture& dawn = scenes[0];
        EXPECT_EQ(dawn.At(0, 0), black);
        EngineTest::ExpectHarbourMasterName(dawn);
        EngineTest::ExpectLighthouseSign(dawn);
        const double atThePier[3] = {1.0, 0.0, 6.0};
        EngineTest::ExpectBoatPaintSides(dawn, false, atThePier);
        EngineTest::ExpectNoMeshPoints(dawn, EngineTest::kLighthouseCamera);
    }
    {
        SCOPED_TRACE("the lighthouse at the end of the evening");
        const PngReader::Picture& evening = scenes[1];
        EngineTest::ExpectLampBeamOutline(evening);
        EngineTest::ExpectLampSparks(evening);
        EngineTest::ExpectChimneyEmbers(evening, true);
        EngineTest::ExpectNoMeshPoints(evening, EngineTest::kHarbourCamera);
        for (const EngineTest::MeshPoint& point : EngineTest::kMeshPoints) {
            if (std::string(point.mpWhat).rfind("second riser", 0) != 0)
                continue;
            SCOPED_TRACE(point.mpWhat);
            const std::array<uint32_t, 2> at = EngineTest::ProjectAlongZ(evening, *point.mpCamera, point.mPoint);
            const std::array<uint8_t, 4> pixel = evening.At(at[0], at[1]);
            EXPECT_TRUE(EngineTest::IsNear(pixel, EngineTest::Lit(point.mColor, EngineTest::LightAtMeshPoint(
                                                                                      point, kLampHungHigher))))
                << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
        }
        const double body[3] = {kKeeperAtTheSteps[0], kKeeperAtTheSteps[1] + 0.7, kKeeperAtTheSteps[2]};
        const std::array<uint32_t, 2> at = EngineTest::ProjectAlongZ(evening, EngineTest::kLighthouseCamera, body);
        const std::array<uint8_t, 4> pixel = evening.At(at[0], at[1]);
        EXPECT_TRUE(EngineTest::IsNear(pixel, EngineTest::Lit(EngineTest::CoatRgb(),
                                                              EngineTest::LampLightAt(body, kLampHungHigher))))
            << "the keeper at the steps: " << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
    }
    PngReader::Picture last;
    ASSERT_EQ(PngReader::Read(ReadFileBytes(folder + "demo.png"), last), "");
    EXPECT_TRUE(last.width == scenes[2].width && last.height == scenes[2].height &&
                last.pixels == scenes[2].pixels)
        << "the harbour at night is the last picture";
}

// The demo itself, run with "--picture <file>" as "make run" runs it: its
// last look is the harbour at night with the lighthouse added, each seen
// through its own camera, so the picture it leaves shows every mesh of the
// demo in its colours (the boat's paint scrolled, the keeper in stone and
// waving, his arm raised by the pose keys of his wave, his head turned by
// anger his style idle plays once he drops his idle, checked against a
// picture of him at rest), the harbour
// master's name in the gold his animation's colour keys give it, drawn at
// the scale the script computes from the night's tide (2, not his class's
// 3), and the harbour's sign on its board; beside it, a picture of each
// scene the demo opened.
// A run whose pictures failed a check keeps them, and its output, in the
// test's temporary folder, where they outlive the run's own folder.
struct KeptOnFailure {
    ~KeptOnFailure() {
        if (!::testing::Test::HasFailure())
            return;
        namespace fs = std::filesystem;
        const fs::path kept = fs::path(::testing::TempDir()) / "demo_pictures_failed";
        std::error_code problem;
        fs::create_directories(kept, problem);
        for (const fs::directory_entry& entry : fs::directory_iterator(mFolder, problem))
            if (entry.path().extension() == ".png")
                fs::copy_file(entry.path(), kept / entry.path().filename(), fs::copy_options::overwrite_existing,
                              problem);
        std::ofstream(kept / "output.txt") << *mpOutput;
        std::cerr << "The run's pictures and output are kept in " << kept.string() << "\n";
    }
    std::string mFolder;
    const std::string* mpOutput;
};

TEST(GameFolderRunPicture, TheDemosLastPictureShowsItsMeshes) {
    TempFolder home;
    ASSERT_FALSE(home.Create("run_home").empty());
    const std::string picture = home.Path() + "demo.png";
    const RunResult run = RunEngine({"--picture", picture, DEMO_GAME_FOLDER}, home.Path(), home.Path());
    const KeptOnFailure kept{home.Path(), &run.mOutput};
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    PngReader::Picture decoded;
    ASSERT_EQ(PngReader::Read(ReadFileBytes(picture), decoded), "") << run.mOutput;
    // The story's last look scrolls the boat's paint half along its hull
    // and dresses the keeper in the stairs' stone.
    EngineTest::ExpectMeshPoints(decoded, nullptr, {0, 0, 0, 255}, true);
    EngineTest::ExpectKeeperInCorner(decoded, true);
    // He waves and reaches at once: his arm stands between the two.
    EngineTest::ExpectKeeperArmAtAverage(decoded, {0, 0, 0, 255});
    // He is left angry, his head turned by his style idle.
    PngReader::Picture rest;
    const RunResult restRun = RunDemoPlacesForPicture(kLighthouseAtRest, rest);
    ASSERT_EQ(restRun.mExitCode, 0) << restRun.mOutput;
    EngineTest::ExpectKeeperHeadTurnedFromRest(decoded, rest, DemoActing::kHeadTurnAngryZ, {0, 0, 0, 255});
    EngineTest::ExpectHarbourMasterNameInGold(decoded);
    EngineTest::ExpectBoatPaintSides(decoded, true);
    EngineTest::ExpectLampBeamOutline(decoded);
    EngineTest::ExpectChimneyEmbers(decoded, false);
    EngineTest::ExpectLighthouseSign(decoded);
    EngineTest::ExpectNoSelectionBoxes(decoded);
    ExpectTheDemosScenePictures(home.Path());
    // The story tells of the lamp's sparks and of the embers over the
    // keeper's chimney through the script API, in words that do not follow
    // the machine's speed.
    for (const char* line : {"Sparks rise from the gallery under the lamp in bursts every 2 seconds.",
                             "Embers drift from the keeper's chimney, some of them aglow.",
                             "The tune drifts up from the harbour into the lighthouse, playing on in its loop."})
        EXPECT_EQ(EngineTest::CountLinesHolding(run.mOutput, line), 1) << line << "\n" << run.mOutput;
    // At night the player asks the keeper about the tide once more, just
    // before the last look: the caption the picture shows holds his reply.
    const std::string reply = std::string("The keeper replies: \"") + DemoStory::kTideText + "\"";
    const size_t night = run.mOutput.find("The harbour opens once more, at night.");
    ASSERT_NE(night, std::string::npos) << run.mOutput;
    EXPECT_NE(run.mOutput.find(reply, night), std::string::npos) << run.mOutput;
    // Last, the keeper speaks his closing line through a chore, and the
    // picture is taken while it shows in the caption over his head.
    const std::string closing = std::string("The keeper closes the night: \"") + DemoStory::kYearsText + "\"";
    EXPECT_NE(run.mOutput.find(closing, night), std::string::npos) << run.mOutput;

    // Started again, the demo finds the evening it saved and loads it whole:
    // the dialogs' state the save carries reads back without a complaint.
    const RunResult again = RunEngine({DEMO_GAME_FOLDER}, home.Path(), home.Path());
    ASSERT_FALSE(again.mbTimedOut) << again.mOutput;
    EXPECT_EQ(again.mExitCode, 0) << again.mOutput;
    EXPECT_EQ(EngineTest::CountLinesHolding(again.mOutput, "The saved evening is loaded"), 1) << again.mOutput;
    EXPECT_EQ(EngineTest::CountLinesHolding(again.mOutput, "ERROR"), 0) << again.mOutput;
    EXPECT_EQ(EngineTest::CountLinesHolding(again.mOutput, "could not be read"), 0) << again.mOutput;
}

// The pointer texture our tool wrote into the demo, read back by the
// engine's reader: its four quarters' ARGB words (top left, top right,
// bottom left, bottom right).
std::array<uint32_t, 4> PointerQuarterColors() {
    std::ifstream file(std::string(DEMO_GAME_FOLDER) + "pointer.d3dtx", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    K3Texture texture;
    std::array<uint32_t, 4> quarters{};
    if (MetaStreamTest::ReadObject(bytes, texture) != eMetaOp_Succeed || !texture.LoadPendingRegions() || texture.mWidth != 16)
        return quarters;
    const std::span<const uint8_t> texels = texture.GetRegionData(0);
    const uint32_t pitch = uint32_t(texture.mRegionHeaders[0].mPitch);
    const uint32_t centres[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
    for (size_t i = 0; i < quarters.size(); ++i) {
        const uint8_t* const texel = texels.data() + size_t(centres[i][1]) * pitch + size_t(centres[i][0]) * 4;
        quarters[i] = uint32_t(texel[0]) | uint32_t(texel[1]) << 8 | uint32_t(texel[2]) << 16 | uint32_t(texel[3]) << 24;
    }
    return quarters;
}

// The pixels of an ARGB word, as the picture holds them (RGBA).
std::array<uint8_t, 4> PixelOf(uint32_t argb) {
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

// The demo's pointer texture streamed onto the device and drawn as the
// cursor, 32 pixels a side (two a texel) in the middle of the picture: each
// quarter of it in its texels' colour, in its place.
TEST(GameFolderRunPicture, TheCursorShowsThePointerTextureTheToolWrote) {
    const std::array<uint32_t, 4> quarters = PointerQuarterColors();
    ASSERT_NE(quarters[0], 0u) << "pointer.d3dtx did not read";
    PngReader::Picture decoded;
    const RunResult run = RunDemoPlacesForPicture("SceneOpen(\"harbour\")\n"
                                                  "CursorSetTexture(\"pointer\")\n"
                                                  "CursorSetSize(32)\n"
                                                  "CursorSetColor(1, 1, 1, 1)\n"
                                                  "CursorSetPos({x = 0.5, y = 0.5})\n"
                                                  "CursorHide(false)\n"
                                                  "ThreadStart(function()\n"
                                                  "    for frame = 1, 6 do WaitForNextFrame() end\n"
                                                  "    EngineQuit()\n"
                                                  "end)\n",
                                                  decoded);
    ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    ASSERT_GT(decoded.width, 0u) << run.mOutput;

    // Each quarter's pixels: how many, and the middle of their extent.
    struct Extent {
        uint32_t mCount = 0;
        uint32_t mMinX = UINT32_MAX, mMinY = UINT32_MAX, mMaxX = 0, mMaxY = 0;
    };
    // The sign's white letters are not the pointer's white quarter.
    const EngineTest::PixelRect name = EngineTest::ExpectHarbourMasterName(decoded).Grown(4);
    const EngineTest::PixelRect sign = EngineTest::ExpectLighthouseSign(decoded).Grown(4);
    std::array<Extent, 4> extents;
    for (uint32_t y = 0; y < decoded.height; ++y) {
        for (uint32_t x = 0; x < decoded.width; ++x) {
            if (name.Contains(x, y) || sign.Contains(x, y))
                continue;
            for (size_t i = 0; i < quarters.size(); ++i) {
                if (decoded.At(x, y) != PixelOf(quarters[i]))
                    continue;
                Extent& extent = extents[i];
                ++extent.mCount;
                extent.mMinX = std::min(extent.mMinX, x);
                extent.mMinY = std::min(extent.mMinY, y);
                extent.mMaxX = std::max(extent.mMaxX, x);
                extent.mMaxY = std::max(extent.mMaxY, y);
            }
        }
    }
    for (size_t i = 0; i < extents.size(); ++i) {
        SCOPED_TRACE(i);
        // 16 x 16 pixels a quarter, less what filtering blends at its inner
        // edges; the harbour's outlines are green lines, never a block.
        EXPECT_GE(extents[i].mCount, 14u * 14u);
        EXPECT_LE(extents[i].mMaxX - extents[i].mMinX, 17u);
        EXPECT_LE(extents[i].mMaxY - extents[i].mMinY, 17u);
    }
    // Top left, top right, bottom left, bottom right.
    EXPECT_LT(extents[0].mMaxX, extents[1].mMinX);
    EXPECT_LT(extents[0].mMaxY, extents[2].mMinY);
    EXPECT_LT(extents[2].mMaxX, extents[3].mMinX);
    EXPECT_LT(extents[1].mMaxY, extents[3].mMinY);
    // Near the middle of the picture.
    const uint32_t middleX = (extents[0].mMinX + extents[3].mMaxX) / 2;
    const uint32_t middleY = (extents[0].mMinY + extents[3].mMaxY) / 2;
    EXPECT_NEAR(double(middleX), decoded.width / 2.0, 20.0);
    EXPECT_NEAR(double(middleY), decoded.height / 2.0, 20.0);
}

// Command lines that name no game, or say something else: the usage text
// and its exit code, before anything is started.
TEST(GameFolderRunPicture, CommandLinesWithoutAGameShowTheUsage) {
    constexpr int kUsageExitCode = 2;
    TempFolder home;
    TempFolder game;
    ASSERT_FALSE(home.Create("run_home").empty());
    ASSERT_FALSE(game.Create("run_game").empty());
    GameFolderBuilder(game.Path()).Game("", kQuittingBoot);
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"--picture"},
        {"--picture", home.Path() + "frame.png"},
        {game.Path(), "--picture"},
        {"--picture", "", game.Path()},
        {game.Path(), game.Path()},
        {"--frames", game.Path()},
        {"--picture", "a.png", "--picture", "b.png", game.Path()},
        {game.Path(), "--sound"},
        {"--sound", "", game.Path()},
        {"--sound", "a.wav", "--sound", "b.wav", game.Path()},
    };
    for (const std::vector<std::string>& commandLine : commandLines) {
        const RunResult run = RunEngine(commandLine, home.Path(), home.Path());
        ASSERT_FALSE(run.mbTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, kUsageExitCode) << commandLine.size() << " arguments: " << run.mOutput;
        EXPECT_NE(run.mOutput.find("Usage: GameEngine [--new-game] [--picture <file>] [--sound <file>] <game folder>"),
                  std::string::npos);
    }
}

} // namespace
