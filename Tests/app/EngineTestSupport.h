#pragma once

// A whole engine in a test: the user's folders and the instance lock under a
// temporary home, a game folder of the test's own scripts, a clock the test
// advances, and the names of the steps the engine ran.

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class Scene;

namespace EngineTest {

class EngineFixture : public testing::Test {
public:
    // The engine's clock, in milliseconds; frames read it.
    static void AdvanceClock(uint32_t milliseconds);

protected:
    void SetUp() override;
    void TearDown() override;

    // The game folder becomes the project "<Project>" as well (still mapped
    // into "<>"): its "project.prop" and "project_*.prop" files then reach
    // the preferences as parents at start-up.
    void UseGameFolderAsProject();

    // Writes an enciphered script into the game folder.
    void WriteScript(const std::string& name, const std::string& source);
    void WriteFile(const std::string& name, const std::string& bytes);
    const std::string& GameFolder() const { return mGame.Path(); }
    const std::string& Home() const { return mHome.Path(); }

    // Records the steps the engine runs from now on (cleared first).
    void StartRecording();
    void StopRecording();
    const std::vector<std::string>& Steps() const { return mSteps; }
    // The recorded steps from the first of `from` to the one before `to`.
    std::vector<std::string> StepsBetween(const std::string& from, const std::string& to) const;

    // Frames of the game loop, each moving the clock on by its time.
    static void RunFrames(int count, uint32_t milliseconds = 16);
    // One frame executed as it is ended, the render device's call log
    // cleared first, so the log holds exactly that frame.
    static void RunOneLoggedFrame();
    // Opens the game's scene `name` as a script does and runs `frames`
    // frames; the open scene "<name>.scene", or null.
    static Scene* OpenScene(const char* name, int frames);

    // Initialize as the restart loop's Startup does, with a frame to follow.
    bool StartEngine();
    void StopEngine();

private:
    // The game folder's resource description under a set name.
    void WriteDescription(const std::string& setName);
    static void OnStep(const char* step, void* userData);

    TempFolder mHome;
    TempFolder mGame;
    std::vector<std::string> mSteps;
};

// A performance counter that follows the stand-in's frame clock, so game
// time moves with the frames a test runs (PerformanceTimer::SetCounterSource).
int64_t FollowFrameClock();

// A whole engine that plays one of the demo's chapters: frames of 100 ms,
// with the performance counter, which times the scripts' waits, on the same
// clock. The chapter's DemoLog lines are kept.
class ChapterFixture : public EngineFixture {
protected:
    static constexpr uint32_t kFrameMilliseconds = 100;
    // A hang guard: a chapter needs a few dozen frames.
    static constexpr int kMaxFrames = 600;

    // Set before the subclass starts the engine.
    void SetUp() override;
    void TearDown() override;

    // The Lua expression's value as text.
    static std::string Global(const std::string& expression);
    // Plays the script's chapter (require(script).Play()) to its end; the
    // frames it took. "demoDone" is true once it ended.
    static int PlayChapter(const char* script);
    static std::vector<std::string> LoggedLines();
};

} // namespace EngineTest
