// One game frame: its steps and their order, the frame-time rules, pausing,
// the drawing gate and the queued-action limits.

#include "EngineTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ScriptTextBoxes.h"
#include "Platform/d3d9/Device.h"
#include "Platform/window/TextBox.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using EngineTest::EngineFixture;

// A frame with time, in the order the engine's frame is defined to run: the
// clock and the window mode, the playback controllers, the subsystems that
// move the game with their flushes of property callbacks and queued actions,
// the drawing step, the loads, and the end of the frame.
const std::vector<std::string> kTimedFrame = {
    "Timer::AdvanceFrame",
    "Renderer::SetWindowed",
    "PlaybackController::UpdateAll",
    "SoundSystem::Update",
    "Steam::Update",
    "Galaxy::Update",
    "MTQueuedAction::RunQueued(1)",
    "MTQueuedAction::RunQueued(0)",
    "PropertySet::ProcessPendingCallbacks",
    "InputMapper::ProcessEvents",
    "PropertySet::ProcessPendingCallbacks",
    "Scene::UpdateAll",
    "Agent::ProcessPendingAgents",
    "MTQueuedAction::RunQueued(0)",
    "SaveLoadManager::Update",
    "ScriptManager::FrameUpdate",
    "PropertySet::ProcessPendingCallbacks",
    "DialogManager::Update",
    "PropertySet::ProcessPendingCallbacks",
    "ChoreAgentInstance::UpdateAll",
    "AnimationManager::Update",
    "PropertySet::ProcessPendingCallbacks",
    "MTQueuedAction::RunQueued(0)",
    "NavCam::UpdateAll",
    "Mover::UpdateAll",
    "AgentPlayback::UpdateAll",
    "Trigger::UpdateAll",
    "Periodic::UpdateAll",
    "MoviePlayer::UpdateAll",
    "WalkAnimator::UpdateAll",
    "MTQueuedAction::RunQueued(0)",
    "EventLogFileBudget::Update",
    "PostEffects::Update",
    "EnginePostUpdate",
    "PropertySet::ProcessPendingCallbacks",
    "AsyncCallQueue::Drain",
    "DiskCache::Update",
    "MTQueuedAction::RunQueued(0)",
    "NetworkCloudSyncFileManager::Update",
    "SyncFs::Manager::Update",
    "Rendering",
    "AsyncLoadManager::Update",
    "OverlayManager::EndMainFrame",
    "EffectPreloadRecorder::Update",
    "PendingSystemMessages::Process",
    "DiskCache::Update",
    "ObjectCacheManager::UpdateMemoryPressure",
    "ObjectCacheManager::StepUnloadRings",
    "Timer::EndFrame",
};

// A frame without time keeps only the clock, the window mode, the
// controllers and the end.
const std::vector<std::string> kFrameWithoutTime = {
    "Timer::AdvanceFrame",
    "Renderer::SetWindowed",
    "PlaybackController::UpdateAll",
    "OverlayManager::EndMainFrame",
    "EffectPreloadRecorder::Update",
    "PendingSystemMessages::Process",
    "DiskCache::Update",
    "ObjectCacheManager::UpdateMemoryPressure",
    "ObjectCacheManager::StepUnloadRings",
    "Timer::EndFrame",
};

// Base of the tests here: each one gets a started engine that has already run one frame, and
// drives it with RunFrame. The step recorder is left off during set-up, so a test that compares
// steps calls StartRecording itself just before the frame it looks at.
class GameFrame : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The text boxes are kept in static state, so they are reset before the engine starts. A
        // box left from another test would otherwise count among those shown.
        ui::TextBoxes::Reset();
        // A failure here returns from SetUp at once, and GoogleTest then skips the test body, so
        // no test runs frames on an engine that did not start.
        ASSERT_TRUE(StartEngine());
        // The first frame measures from start-up.
        RunFrame(16);
    }

    // The clock moves before the loop runs, so the given milliseconds are the raw time that this
    // very frame measures. Game time may grow by less, since clamping, dropping and scaling come
    // afterwards.
    bool RunFrame(uint32_t milliseconds) {
        AdvanceClock(milliseconds);
        return GameEngine::Loop();
    }

    // The values of that name in the events logged during the current frame.
    static std::vector<double> LastFrameValues(const char* name) {
        std::vector<double> values;
        // With no log set there is nothing to read, and the caller sees the same empty result as
        // for a frame that logged nothing under that name.
        EventLogSet* const logs = EventLogSet::Get();
        if (!logs)
            return values;
        for (const EventLogFrame& frame : logs->GetRecentFrames()) {
            // Each logged event carries its frame number as one of its own values, so that value
            // has to be found before the event can be dated.
            const auto stamp = std::find_if(frame.mValues.begin(), frame.mValues.end(), [](const EventLogValue& value) {
                return value.mKey == Symbol("EventFrame");
            });
            // Events without a frame number and events of other frames are both passed over. The
            // counter is read after the loop has returned, so this must be called before another
            // frame runs.
            if (stamp == frame.mValues.end() || stamp->mInt != FrameTimer::GetFrameCounter())
                continue;
            // One event may hold the name more than once and several events may share it, so every
            // match is collected and callers check the size as well as the value.
            for (const EventLogValue& value : frame.mValues) {
                if (value.mKey == Symbol(name))
                    values.push_back(value.mKind == EventLogValue::eDouble ? value.mDouble : double(value.mInt));
            }
        }
        return values;
    }
};

// The lists are compared whole, so a step that is missing, repeated or moved fails the test. A new
// step in the engine's frame has to be added to kTimedFrame at its exact place.
TEST_F(GameFrame, AFrameWithTimeRunsEveryStepInOrder) {
    StartRecording();
    RunFrame(16);
    EXPECT_EQ(Steps(), kTimedFrame);
}

// One row of the frame-time table: the raw time in milliseconds, the game time in seconds it
// should add, whether the frame is logged as slow, and whether the full or the short list of steps
// is expected.
struct FrameTimeCase {
    uint32_t milliseconds;
    float gameTimeAdded;
    bool bSlowFrameLogged;
    bool bTimedStepsRun;
};

TEST_F(GameFrame, RawFrameTimesAreClampedDroppedAndLogged) {
    const FrameTimeCase cases[] = {
        {16, 0.016f, false, true},
        {300, 0.1f, false, true},     // clamped to the longest step
        {700, 0.1f, true, true},      // slow enough to be logged
        {7000, 0.0f, true, false},    // a stall: no time passes at all
    };
    // The rows share one running engine, so game time goes on growing from row to row. That is why
    // it is read afresh before each frame and only the difference is checked.
    for (const FrameTimeCase& row : cases) {
        SCOPED_TRACE(row.milliseconds);
        const float before = FrameTimer::GetGameTime();
        // Recording starts again for each row, so that Steps() holds one frame's steps and can be
        // compared with a whole list.
        StartRecording();
        RunFrame(row.milliseconds);
        EXPECT_NEAR(FrameTimer::GetGameTime() - before, row.gameTimeAdded, 1e-4f);
        // This works both ways: a timed row must match the full list, and a stalled row must not.
        // The stalled row is then held to the short list exactly.
        EXPECT_EQ(Steps() == kTimedFrame, row.bTimedStepsRun);
        if (!row.bTimedStepsRun) {
            EXPECT_EQ(Steps(), kFrameWithoutTime);
        }
        // Only a slow frame's event carries a value worth keeping; a quick
        // one's ends without reaching the logs.
        const std::vector<double> slow = LastFrameValues("Frame Time");
        const std::vector<double> frame = LastFrameValues("Frame");
        if (row.bSlowFrameLogged) {
            // The size is asserted first because the next check reads the first element, which an
            // empty result does not have.
            ASSERT_EQ(slow.size(), 1u);
            // The log keeps the raw time, not the clamped one: the 700 ms row logs 0.7 although
            // game time moved by 0.1, and the 7000 ms row logs 7.0 although it did not move at
            // all.
            EXPECT_NEAR(slow[0], row.milliseconds / 1000.0, 1e-3);
            ASSERT_EQ(frame.size(), 1u);
            EXPECT_EQ(frame[0], double(FrameTimer::GetFrameCounter()));
        } else {
            EXPECT_TRUE(slow.empty());
            EXPECT_TRUE(frame.empty());
        }
    }
}

TEST_F(GameFrame, TimeScaleAndPlatformPauseScaleTheStep) {
    FrameTimer::SetTimeScale(0.5f);
    RunFrame(16);
    float before = FrameTimer::GetGameTime();
    // The reading before this frame is taken after one frame at the new scale, so the difference
    // covers this frame alone: 0.040 s times 0.5 gives 0.02 s.
    RunFrame(40);
    EXPECT_NEAR(FrameTimer::GetGameTime() - before, 0.02f, 1e-4f);
    FrameTimer::SetTimeScale(0.0f);
    before = FrameTimer::GetGameTime();
    StartRecording();
    RunFrame(40);
    // At scale zero the time must be exactly unchanged, so no tolerance is allowed. The frame then
    // runs the same short list of steps as a stalled one.
    EXPECT_EQ(FrameTimer::GetGameTime(), before);
    EXPECT_EQ(Steps(), kFrameWithoutTime);
    // The scale belongs to FrameTimer and not to the fixture, so the test puts the normal value
    // back itself.
    FrameTimer::SetTimeScale(1.0f);
}

TEST_F(GameFrame, ResumingSkipsTheDrawingOfFourFramesAndTellsTheSoundSystem) {
    // An ordinary frame is measured first: it draws exactly once, which gives the later counts
    // their meaning.
    const uint32_t drawnBefore = Renderer::GetRenderFrameCounter();
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), drawnBefore + 1);

    GameEngine::SetPaused(true);
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_NE(sound, nullptr);
    // No frame runs between the pause and these checks, so SetPaused has to reach the sound system
    // directly and not through the next update.
    EXPECT_TRUE(sound->IsPaused());
    EXPECT_TRUE(sound->IsMuted());
    GameEngine::SetPaused(false);
    EXPECT_FALSE(sound->IsPaused());
    EXPECT_FALSE(sound->IsMuted());
    // This is only a lower bound. The frames below fix the number: four leave the counter alone
    // and the fifth must draw, so a skip of five would fail there.
    EXPECT_GE(GameEngine::GetRenderSkipCount(), 4);

    const uint32_t drawnAtResume = Renderer::GetRenderFrameCounter();
    for (int i = 0; i < 4; ++i)
        RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), drawnAtResume);
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), drawnAtResume + 1);
}

// Rendering is called directly here, outside the loop. Its result and the frame counter are
// separate facts: with drawing off it returns false and the counter stays, while with drawing on
// but no scene open it returns false and the counter still goes up by one.
TEST_F(GameFrame, DrawingIsRefusedWhileOffAndRestoresALostDevice) {
    Renderer::SetRenderEnabled(false);
    const uint32_t refused = Renderer::GetRenderFrameCounter();
    EXPECT_FALSE(GameEngine::Rendering());
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), refused);
    Renderer::SetRenderEnabled(true);
    EXPECT_FALSE(GameEngine::Rendering()) << "a frame with no scene open draws none";
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), refused + 1);

    Renderer::LoseDevice();
    const uint32_t before = Renderer::GetRenderFrameCounter();
    // The drawing step itself brings the lost device back: one call returns true, clears the lost
    // state and counts a frame, with no separate restore call.
    EXPECT_TRUE(GameEngine::Rendering());
    EXPECT_FALSE(Renderer::IsDeviceLost());
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), before + 1);
}

// The gate scripts set decides whether each frame draws: RenderDelay(3) and
// then RenderDelay(1) skip the next three frames' drawing, RenderEnable(false)
// every frame's until it is on again, and Render() draws at once.
TEST_F(GameFrame, ScriptsDelayAndSwitchOffTheFramesDrawing) {
    // Runs a piece of script and hands back what it returned as strings, which is why the
    // rendering flag is compared with the text "false" or "true".
    const auto run = [](const char* text) { return ScriptManager::ExecuteText(String(text)); };
    const auto isRendering = [&] { return run("return tostring(RenderIsRendering())"); };
    const uint32_t start = Renderer::GetRenderFrameCounter();
    // The longer delay wins: the second call neither shortens the wait to one frame nor adds to it
    // to make four.
    run("RenderDelay(3) RenderDelay(1)");
    for (int frame = 0; frame < 3; ++frame) {
        // The flag is asked before each frame, when three, two and then one skipped frames are
        // left. It must turn true as soon as the third has passed, before the fourth frame is run.
        EXPECT_EQ(isRendering(), std::vector<String>{String("false")}) << frame;
        RunFrame(16);
    }
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), start) << "three frames skipped";
    EXPECT_EQ(isRendering(), std::vector<String>{String("true")});
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), start + 1) << "the fourth drawn";

    run("RenderEnable(false)");
    RunFrame(16);
    RunFrame(16);
    // An explicit Render() obeys the switch too, so the two frames and this call all leave the
    // counter where it was.
    run("Render()");
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), start + 1) << "nothing drawn while off";
    // Both calls are in one script and no frame follows before the check, so the added count comes
    // from Render() alone.
    run("RenderEnable(true) Render()");
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), start + 2) << "drawn at once, between frames";
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), start + 3);
}

// RenderReset takes the device back from the render thread before the
// device lets its managed resources go; the frames go on drawing.
TEST_F(GameFrame, RenderResetEvictsBetweenFramesAndDrawingGoesOn) {
    // Work left from earlier frames is flushed before the call record is cleared, so that a late
    // call cannot be counted with those of RenderReset.
    RenderThread::Flush();
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    device->ClearCalls();
    ScriptManager::ExecuteText(String("RenderReset()"));
    // This is checked before any frame runs, so the eviction has to happen inside the script call.
    EXPECT_EQ(device->CountCalls(d3d9::DeviceCallKind::EvictManagedResources), 1u);
    const uint32_t before = Renderer::GetRenderFrameCounter();
    RunFrame(16);
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), before + 2);
    RenderThread::Flush();
    // The record was not cleared again, so a count still at one shows that the two frames after
    // the reset did not evict a second time.
    EXPECT_EQ(device->CountCalls(d3d9::DeviceCallKind::EvictManagedResources), 1u);
}

// Script text boxes: a request waits for the next drawing step, which shows
// the box over the game window; the player answers it (OK with what was
// typed, or Cancel) and the scripts read the result. A request replaced
// before it was shown answers "closed", never "open" for ever.
enum TextBoxRequest { ePasswordBox, eConfirmedPasswordBox, eGenericBox };

// One dialogue with the text boxes: the requests made in turn, the answer given, and what the
// scripts should then read. Only the last request is shown, so the typed texts must fit that box:
// two for a password, three with confirmation, one for the generic box.
struct TextBoxCase {
    const char* name;
    std::vector<TextBoxRequest> requests;
    std::optional<std::vector<std::string>> typed; // nullopt: Cancel
    // States as the scripts see them: 0 while a request waits or its box is open, 1 after OK, and
    // 2 when closed. A box that was cancelled, replaced or never asked for gives 2 in each case.
    int32_t passwordState;
    int32_t genericState;
    std::vector<std::string> passwordTexts; // e-mail, password, confirmation read out
    std::string genericText;
};

class GameFrameTextBoxes : public GameFrame, public ::testing::WithParamInterface<TextBoxCase> {};

TEST_P(GameFrameTextBoxes, AnswerAfterTheNextDrawing) {
    const TextBoxCase& c = GetParam();
    // The requests follow each other with no drawing step between them, so a later one replaces an
    // earlier one before it could be shown.
    for (const TextBoxRequest request : c.requests) {
        if (request == eGenericBox)
            GameEngine::RequestGenericTextBox("Zo\xC3\xAB", "Name");
        else
            GameEngine::RequestPasswordBox("player@example.com", "Sign in", request == eConfirmedPasswordBox);
    }
    String email;
    String password;
    String confirmation;
    String text;
    // The last request decides everything below, so a case needs at least one: back() on an empty
    // vector is undefined.
    const bool bLastIsGeneric = c.requests.back() == eGenericBox;
    // For a password box followed by a generic one, the password side already reads 2 here and the
    // generic side 0, before anything has been drawn.
    EXPECT_EQ(GameEngine::GetPasswordBoxResult(email, password, confirmation), bLastIsGeneric ? 2 : 0);
    EXPECT_EQ(GameEngine::GetGenericTextBoxResult(text), bLastIsGeneric ? 0 : 2);
    EXPECT_FALSE(ui::TextBoxes::IsOpen()) << "shown by the drawing step only";

    GameEngine::Rendering();
    ASSERT_TRUE(ui::TextBoxes::IsOpen());
    const std::vector<ui::TextBoxShown>& shown = ui::TextBoxes::GetShown();
    ASSERT_EQ(shown.size(), 1u) << "only the last request is shown";
    EXPECT_EQ(shown[0].mpOwner, GameWindow::Get()->GetHandle());
    EXPECT_EQ(shown[0].mContent.mText, bLastIsGeneric ? "Zo\xC3\xAB" : "player@example.com");
    EXPECT_EQ(shown[0].mContent.mPrompt, bLastIsGeneric ? "Name" : "Sign in");
    EXPECT_EQ(shown[0].mContent.mbConfirm, c.requests.back() == eConfirmedPasswordBox);
    // Showing the box changes neither state: the scripts cannot tell a waiting request from an
    // open box and go on reading 0 until the player answers.
    EXPECT_EQ(GameEngine::GetPasswordBoxResult(email, password, confirmation), bLastIsGeneric ? 2 : 0);
    EXPECT_EQ(GameEngine::GetGenericTextBoxResult(text), bLastIsGeneric ? 0 : 2);

    if (c.typed)
        ASSERT_TRUE(ui::TextBoxes::InjectOk(*c.typed));
    else
        ASSERT_TRUE(ui::TextBoxes::InjectCancel());
    EXPECT_EQ(GameEngine::GetPasswordBoxResult(email, password, confirmation), c.passwordState);
    EXPECT_EQ(GameEngine::GetGenericTextBoxResult(text), c.genericState);
    // The same strings were passed to the earlier reads, so an empty expectation also shows that
    // those reads put nothing in them.
    const std::vector<std::string> passwordTexts{email.ToStdString(), password.ToStdString(),
                                                 confirmation.ToStdString()};
    EXPECT_EQ(passwordTexts, c.passwordTexts);
    EXPECT_EQ(text.ToStdString(), c.genericText);
}

// Expected both after Cancel and after OK with empty fields. The texts are alike in the two cases,
// so only the state, 2 or 1, tells them apart.
const std::vector<std::string> kNothingRead{"", "", ""};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In the confirmed case the confirmation differs from the password and the state
// is still 1 with both texts as typed, so comparing them is left to the reader of the result.
INSTANTIATE_TEST_SUITE_P(
    GameFrame, GameFrameTextBoxes,
    ::testing::Values(
        TextBoxCase{"PasswordOk", {ePasswordBox}, std::vector<std::string>{"me@example.com", "secret"}, 1, 2,
                    {"me@example.com", "secret", ""}, ""},
        TextBoxCase{"ConfirmedPasswordOk",
                    {eConfirmedPasswordBox},
                    std::vector<std::string>{"me@example.com", "secret", "secret!"},
                    1,
                    2,
                    {"me@example.com", "secret", "secret!"},
                    ""},
        TextBoxCase{"PasswordOkWithEmptyFields", {ePasswordBox}, std::vector<std::string>{"", ""}, 1, 2,
                    kNothingRead, ""},
        TextBoxCase{"PasswordCancel", {ePasswordBox}, std::nullopt, 2, 2, kNothingRead, ""},
        TextBoxCase{"GenericOkCrossesAsUtf8", {eGenericBox}, std::vector<std::string>{"Zo\xC3\xAB \xE2\x82\xAC"}, 2,
                    1, kNothingRead, "Zo\xC3\xAB \xE2\x82\xAC"},
        TextBoxCase{"GenericCancel", {eGenericBox}, std::nullopt, 2, 2, kNothingRead, ""},
        TextBoxCase{"PasswordReplacedByGeneric", {ePasswordBox, eGenericBox}, std::vector<std::string>{"Ann"}, 2, 1,
                    kNothingRead, "Ann"},
        TextBoxCase{"GenericReplacedByPassword", {eGenericBox, ePasswordBox}, std::nullopt, 2, 2, kNothingRead, ""},
        TextBoxCase{"PasswordAskedForTwice", {ePasswordBox, eConfirmedPasswordBox},
                    std::vector<std::string>{"a@b.c", "pw", "pw"}, 1, 2, {"a@b.c", "pw", "pw"}, ""}),
    [](const ::testing::TestParamInfo<TextBoxCase>& info) { return info.param.name; });

TEST_F(GameFrame, ThePasswordIsWipedOnceReadAndCancelKeepsTheEarlierTexts) {
    GameEngine::RequestPasswordBox("player@example.com", "", true);
    GameEngine::Rendering();
    ASSERT_TRUE(ui::TextBoxes::InjectOk({"me@example.com", "secret", "secret"}));
    String email;
    String password;
    String confirmation;
    ASSERT_EQ(GameEngine::GetPasswordBoxResult(email, password, confirmation), 1);
    EXPECT_EQ(password, String("secret"));
    // The strings are emptied between the two reads, so that the second cannot pass or fail on
    // what the first left in them. The address must be written again, while the password must stay
    // away.
    email.clear();
    password.clear();
    confirmation.clear();
    EXPECT_EQ(GameEngine::GetPasswordBoxResult(email, password, confirmation), 1) << "the state stays";
    EXPECT_EQ(email, String("me@example.com"));
    EXPECT_EQ(password, String()) << "wiped once read";
    EXPECT_EQ(confirmation, String());

    // The new request offers another address, and Cancel must not let it take the place of the one
    // entered earlier.
    GameEngine::RequestPasswordBox("other@example.com", "", false);
    GameEngine::Rendering();
    ASSERT_TRUE(ui::TextBoxes::InjectCancel());
    EXPECT_EQ(GameEngine::GetPasswordBoxResult(email, password, confirmation), 2);
    EXPECT_EQ(GetPasswordBoxEmail(), String("me@example.com")) << "Cancel keeps the earlier texts";
}

TEST_F(GameFrame, ABoxWithoutAGameWindowIsCancelledAtOnce) {
    // The window goes before the request is made. The request is still accepted and reads 0,
    // because the missing window matters only when the drawing step tries to show the box.
    GameWindow::Destroy();
    GameEngine::RequestGenericTextBox("", "");
    String text;
    EXPECT_EQ(GameEngine::GetGenericTextBoxResult(text), 0);
    GameEngine::Rendering();
    // The state has to leave 0 here, or a script waiting for the answer would wait for ever on a
    // box that nobody can see.
    EXPECT_EQ(GameEngine::GetGenericTextBoxResult(text), 2);
    EXPECT_TRUE(ui::TextBoxes::GetShown().empty());
}

// Alt+Enter through the engine's own device: full screen, whose viewport is
// the full-screen size, and back, "Windowed" ending as it started.
TEST_F(GameFrame, AltEnterTwiceReturnsToTheStartingModeAndWindowedValue) {
    GameWindow* const window = GameWindow::Get();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ArePreferencesLoaded());
    const Symbol windowedKey("Windowed");
    const bool bStart = RenderDevice::IsWindowed();
    // The value starts as the current mode and this read's result is not asserted, unlike the one
    // in the loop, where the switch must have stored a value.
    bool stored = bStart;
    GetPreferences()->GetKeyValue<bool>(windowedKey, stored);
    ASSERT_EQ(stored, bStart);
    // Waiting window messages are handled before the client area is measured, since the size is
    // taken as the windowed viewport to return to.
    Application::PumpMessages();
    const Rect windowedViewport = window->GetClientRect();
    EXPECT_GT(windowedViewport.right, 0) << "the size messages were handled";

    // The modes expected after each key press: from a windowed start these are full screen and
    // then windowed again.
    for (const bool bWindowed : {!bStart, bStart}) {
        SCOPED_TRACE(bWindowed ? "windowed" : "full screen");
        window->GetHandle()->InjectAltKey(13);
        Application::PumpMessages();
        // The device, the stored preference and the viewport must all have followed the switch
        // once the messages are pumped, before a frame runs.
        EXPECT_EQ(RenderDevice::IsWindowed(), bWindowed);
        ASSERT_TRUE(GetPreferences()->GetKeyValue<bool>(windowedKey, stored));
        EXPECT_EQ(stored, bWindowed);
        const Vector2 fullscreen = RenderDevice::GetFullscreenSize();
        // The full-screen size comes as floats, while the viewport is an integer rectangle
        // starting at the origin, hence the conversion.
        const Rect fullscreenViewport{0, 0, int32_t(fullscreen.x), int32_t(fullscreen.y)};
        EXPECT_EQ(window->GetViewportRect(), bWindowed ? windowedViewport : fullscreenViewport);
        // A frame runs in each mode, so the second switch starts from a device that has already
        // been used in the first one.
        RunFrame(16);
    }
}

// Waits until the test opens it; counts its runs.
class GateCondition : public MTQACondition {
public:
    // The answer comes from a static flag, so the test can open the gate without keeping a pointer
    // to the condition's own type.
    bool IsMet() override { return gbOpen; }
    static inline bool gbOpen = false;
};

class CountingAction : public MTQueuedAction {
public:
    // The count is static because the actions are handed over to the queue: ten separate objects
    // add to one total.
    void Execute() override { ++gRuns; }
    static inline int gRuns = 0;
};

TEST_F(GameFrame, AFrameRunsAtMostSixConditionalActions) {
    // Static members outlive a test, so both are set again here in case the tests are repeated in
    // the same process.
    GateCondition::gbOpen = false;
    CountingAction::gRuns = 0;
    // All ten actions share this one condition, so opening it makes them all ready at the same
    // moment and only the limit holds any back.
    Ptr<MTQACondition> gate(new GateCondition());
    for (int i = 0; i < 10; ++i)
        MTQueuedAction::QueueWhen(Ptr<MTQueuedAction>(new CountingAction()), gate);
    RunFrame(16);
    // Actions whose condition is not met stay in the queue: all ten are still there when the gate
    // opens.
    EXPECT_EQ(CountingAction::gRuns, 0);
    GateCondition::gbOpen = true;
    RunFrame(16);
    // The limit holds for the frame as a whole: kTimedFrame has six RunQueued steps, yet six
    // actions run in all. Check this number again when such a step is added or removed.
    EXPECT_EQ(CountingAction::gRuns, 6);
    RunFrame(16);
    // The four left over run in the next frame, so the limit delays actions and drops none.
    EXPECT_EQ(CountingAction::gRuns, 10);
}

} // namespace
