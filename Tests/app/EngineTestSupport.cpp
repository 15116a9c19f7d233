/*
 * Gives each engine test its own home and game folders, a clock that moves only when told to, and
 * a record of the engine's steps. SetUp points the environment and the engine at these before a
 * test starts the engine, and TearDown stops the engine before taking them away. Frames are run by
 * moving the clock and then calling the engine's loop. ChapterFixture adds a performance counter
 * derived from the same clock, and plays script chapters whose results it reads back through Lua
 * globals.
 */
#include "EngineTestSupport.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/d3d9/Device.h"
#include "Platform/win32/Win32.h"
#include "Platform/window/Message.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace EngineTest {

namespace {

// Carries on from one test to the next instead of starting over. Atomic, so that a read from
// another thread is well defined while a test moves it.
std::atomic<uint32_t> gClock{1000};

uint32_t TestClock() {
    return gClock.load();
}

void SetFolderVariable(const char* name, const std::string& path) {
    std::filesystem::create_directories(path);
    ::setenv(name, path.c_str(), 1);
}

} // namespace

void EngineFixture::SetUp() {
    ASSERT_FALSE(mHome.Create("engine_home").empty());
    ASSERT_FALSE(mGame.Create("engine_game").empty());
    SetFolderVariable("XDG_DATA_HOME", mHome.Path() + "data");
    SetFolderVariable("XDG_CACHE_HOME", mHome.Path() + "cache");
    SetFolderVariable("XDG_CONFIG_HOME", mHome.Path() + "config");
    SetFolderVariable("XDG_RUNTIME_DIR", mHome.Path() + "run");
    EngineProcess::SetGameFolder(mGame.Path().c_str());
    Win32::SetTimeGetTimeSource(&TestClock);
    // A window destroyed by an earlier test left its quit message behind.
    ui::MessageQueue::Clear();
    // The game folder's content reaches "<>" through its description.
    WriteDescription("Test");
}

// Writes the same file as SetUp did, so the set "Project" replaces "Test" instead of joining it.
void EngineFixture::UseGameFolderAsProject() { WriteDescription("Project"); }

void EngineFixture::WriteDescription(const std::string& setName) {
    WriteScript("_restest.lua", "local game = CreateResourceLocationConfiguration(\"" + setName + "\")\n"
                                "game.enableMode = \"constant\"\n"
                                "game.logicalDestination = \"<>\"\n"
                                "RegisterResourceLocationConfiguration(game)\n");
}

void EngineFixture::TearDown() {
    // Recording ends first, so this shutdown adds nothing to the test's steps. The engine then
    // stops while its clock and folders are still in place.
    StopRecording();
    StopEngine();
    SoundSystem::SetEngineRunsAudioThread(true);
    // The dialog system's version outlives a shutdown, as it does in a
    // process; each test starts with the legacy system.
    DialogSystemPreferenceCallbacks::Reset();
    Win32::SetTimeGetTimeSource(nullptr);
    EngineProcess::SetGameFolder("");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        ::unsetenv(name);
}

void EngineFixture::WriteScript(const std::string& name, const std::string& source) {
    // The shared key enciphers scripts; start-up sets the same key again.
    Blowfish::InitSharedKey();
    const std::vector<uint8_t> bytes = ScriptManager::EncipherScript(source.data(), source.size());
    ASSERT_FALSE(bytes.empty());
    WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

void EngineFixture::WriteFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = mGame.Path() + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good());
}

void EngineFixture::AdvanceClock(uint32_t milliseconds) {
    gClock.fetch_add(milliseconds);
}

void EngineFixture::RunFrames(int count, uint32_t milliseconds) {
    for (int i = 0; i < count; ++i) {
        // The clock moves before the loop, so the frame already sees the new time: three frames of
        // 16 move it on by 48.
        AdvanceClock(milliseconds);
        GameEngine::Loop();
        // The sound update runs its passes only once the audio thread has
        // taken the last batch: each frame lets it catch up (bounded), so
        // that the frames' sounds do not depend on the machine's load.
        SoundSystem* const sound = SoundSystem::Get();
        if (sound && sound->HasAudioThread())
            for (int wait = 0; wait < 1000 && !sound->GetAudioThreadContext().GetFrameQueue().IsFree(); ++wait)
                Thread::Sleep(1);
    }
}

// Rendering is switched inline before the call log is cleared, so the log then holds this one
// frame's device calls, complete when the function returns. Threaded rendering is switched on
// afterwards, whatever the setting was before.
void EngineFixture::RunOneLoggedFrame() {
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    RenderThread::SetMultithreaded(false);
    if (device)
        device->ClearCalls();
    RunFrames(1);
    RenderThread::SetMultithreaded(true);
}

// For "yard" the script opens "yard", while the lookup uses "yard.scene". The name goes into the
// Lua text as it stands, so it must hold no quotes or backslashes.
Scene* EngineFixture::OpenScene(const char* name, int frames) {
    const std::string scene = name;
    ScriptManager::ExecuteText(String(("SceneOpen(\"" + scene + "\")").c_str()));
    RunFrames(frames);
    return Scene::FindOpenScene(Symbol((scene + ".scene").c_str())).Get();
}

void EngineFixture::StartRecording() {
    mSteps.clear();
    GameEngine::SetStepObserver(&OnStep, this);
}

void EngineFixture::StopRecording() {
    GameEngine::SetStepObserver(nullptr, nullptr);
}

// The first `from` is included and the next `to` is not: in A, B, C, D, from B to D gives B and C.
// Without a `from` the result is empty; without a later `to` it runs to the last step. The same
// name for both spans one occurrence up to the next.
std::vector<std::string> EngineFixture::StepsBetween(const std::string& from, const std::string& to) const {
    std::vector<std::string> result;
    bool bInside = false;
    for (const std::string& step : mSteps) {
        if (!bInside && step == from)
            bInside = true;
        else if (bInside && step == to)
            break;
        if (bInside)
            result.push_back(step);
    }
    return result;
}

bool EngineFixture::StartEngine() {
    return GameEngine::Startup("");
}

void EngineFixture::StopEngine() {
    GameEngine::Shutdown();
}

void EngineFixture::OnStep(const char* step, void* userData) {
    static_cast<EngineFixture*>(userData)->mSteps.emplace_back(step);
}

// Turns the test clock's milliseconds into counter ticks: at a microsecond a tick, 1016 ms gives
// 1016000. Rounding keeps a product just under a whole tick from losing it.
int64_t FollowFrameClock() {
    return std::llround(double(Win32::timeGetTime()) * 0.001 / GetSecondsPerCounterTick());
}

void ChapterFixture::SetUp() {
    EngineFixture::SetUp();
    PerformanceTimer::SetCounterSource(&FollowFrameClock);
}

void ChapterFixture::TearDown() {
    // The engine stops in here, while the counter still has its test source.
    EngineFixture::TearDown();
    PerformanceTimer::SetCounterSource(nullptr);
}

// tostring makes each value readable as text: an unset global comes back as "nil", a true one as
// "true". An empty string means the script returned no value.
std::string ChapterFixture::Global(const std::string& expression) {
    const std::vector<String> value = ScriptManager::ExecuteText(String(("return tostring(" + expression + ")").c_str()));
    return value.empty() ? std::string() : std::string(value.front().c_str());
}

// Play runs in a script thread, so it can wait across frames while this loop drives them. demoDone
// is looked at before each frame, and the count returned is the frames run; a chapter that never
// ends stops at kMaxFrames.
int ChapterFixture::PlayChapter(const char* script) {
    ScriptManager::ExecuteText(String((std::string("demoLines = {}\n"
                                                   "function DemoLog(line) demoLines[#demoLines + 1] = line end\n"
                                                   "ThreadStart(function() require(\"") +
                                       script + "\").Play(); demoDone = true end)")
                                          .c_str()));
    int frames = 0;
    for (; frames < kMaxFrames && Global("demoDone") == "nil"; ++frames)
        RunFrames(1, kFrameMilliseconds);
    return frames;
}

std::vector<std::string> ChapterFixture::LoggedLines() {
    std::vector<std::string> lines;
    // demoLines must exist, so PlayChapter comes first; Lua counts its entries from 1.
    const int32_t count = std::stoi(Global("#demoLines"));
    for (int32_t i = 1; i <= count; ++i)
        lines.push_back(Global("demoLines[" + std::to_string(i) + "]"));
    return lines;
}

} // namespace EngineTest
