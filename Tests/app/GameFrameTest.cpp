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

#include <algorithm>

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
    "AgentPlayback::UpdateAll",
    "Trigger::UpdateAll",
    "Periodic::UpdateAll",
    "MoviePlayer::UpdateAll",
    "WalkAnimator::UpdateAll",
    "MTQueuedAction::RunQueued(0)",
    "EventLogStores::Update",
    "PostEffects::Update",
    "EnginePostUpdate",
    "PropertySet::ProcessPendingCallbacks",
    "AsyncCallQueue::Drain",
    "DiskCache::Update",
    "MTQueuedAction::RunQueued(0)",
    "NetworkCloudSyncFileManager::Update",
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

class GameFrame : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        // The first frame measures from start-up.
        RunFrame(16);
    }

    bool RunFrame(uint32_t milliseconds) {
        AdvanceClock(milliseconds);
        return GameEngine::Loop();
    }

    // The values of the events of that name in the last frame logged.
    static std::vector<double> LastFrameValues(const char* name) {
        std::vector<double> values;
        EventLogSet* const logs = EventLogSet::Get();
        if (!logs)
            return values;
        const auto frames = logs->GetRecentFrames();
        if (frames.empty())
            return values;
        for (const auto& value : frames.back().mValues) {
            if (value.mKey == Symbol(name))
                values.push_back(value.mKind == EventLogValue::eDouble ? value.mDouble : double(value.mInt));
        }
        return values;
    }
};

TEST_F(GameFrame, AFrameWithTimeRunsEveryStepInOrder) {
    StartRecording();
    RunFrame(16);
    EXPECT_EQ(Steps(), kTimedFrame);
}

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
    for (const FrameTimeCase& row : cases) {
        SCOPED_TRACE(row.milliseconds);
        const float before = FrameTimer::GetGameTime();
        StartRecording();
        RunFrame(row.milliseconds);
        EXPECT_NEAR(FrameTimer::GetGameTime() - before, row.gameTimeAdded, 1e-4f);
        EXPECT_EQ(Steps() == kTimedFrame, row.bTimedStepsRun);
        if (!row.bTimedStepsRun) {
            EXPECT_EQ(Steps(), kFrameWithoutTime);
        }
        const std::vector<double> slow = LastFrameValues("Frame Time");
        if (row.bSlowFrameLogged) {
            ASSERT_EQ(slow.size(), 1u);
            EXPECT_NEAR(slow[0], row.milliseconds / 1000.0, 1e-3);
        } else {
            EXPECT_TRUE(slow.empty());
        }
        const std::vector<double> frame = LastFrameValues("Frame");
        ASSERT_EQ(frame.size(), 1u);
        EXPECT_EQ(frame[0], double(FrameTimer::GetFrameCounter()));
    }
}

TEST_F(GameFrame, TimeScaleAndPlatformPauseScaleTheStep) {
    FrameTimer::SetTimeScale(0.5f);
    RunFrame(16);
    float before = FrameTimer::GetGameTime();
    RunFrame(40);
    EXPECT_NEAR(FrameTimer::GetGameTime() - before, 0.02f, 1e-4f);
    FrameTimer::SetTimeScale(0.0f);
    before = FrameTimer::GetGameTime();
    StartRecording();
    RunFrame(40);
    EXPECT_EQ(FrameTimer::GetGameTime(), before);
    EXPECT_EQ(Steps(), kFrameWithoutTime);
    FrameTimer::SetTimeScale(1.0f);
}

TEST_F(GameFrame, ResumingSkipsTheDrawingOfFourFramesAndTellsTheSoundSystem) {
    const uint32_t drawnBefore = Renderer::GetRenderFrameCounter();
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), drawnBefore + 1);

    GameEngine::SetPaused(true);
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->IsPaused());
    EXPECT_TRUE(sound->IsMuted());
    GameEngine::SetPaused(false);
    EXPECT_FALSE(sound->IsPaused());
    EXPECT_FALSE(sound->IsMuted());
    EXPECT_GE(GameEngine::GetRenderSkipCount(), 4);

    const uint32_t drawnAtResume = Renderer::GetRenderFrameCounter();
    for (int i = 0; i < 4; ++i)
        RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), drawnAtResume);
    RunFrame(16);
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), drawnAtResume + 1);
}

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
    EXPECT_TRUE(GameEngine::Rendering());
    EXPECT_FALSE(Renderer::IsDeviceLost());
    EXPECT_EQ(Renderer::GetRenderFrameCounter(), before + 1);
}

// Each box answers once the next drawing step has shown it; one replaced by
// another request before then answers "closed", never "open" for ever.
TEST_F(GameFrame, EveryRequestedTextBoxAnswersAfterTheNextDrawing) {
    constexpr int32_t kOpen = 0;
    constexpr int32_t kClosed = 2;
    enum Request { ePassword, eGeneric };
    const struct {
        const char* mWhat;
        std::vector<Request> mRequests;
    } cases[] = {
        {"a password box", {ePassword}},
        {"a generic box", {eGeneric}},
        {"a password box replaced by a generic one", {ePassword, eGeneric}},
        {"a generic box replaced by a password box", {eGeneric, ePassword}},
        {"a password box asked for twice", {ePassword, ePassword}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        for (const Request request : c.mRequests) {
            if (request == ePassword)
                GameEngine::RequestPasswordBox("player@example.com", "Sign in", false);
            else
                GameEngine::RequestGenericTextBox("", "Name");
        }
        String first;
        String second;
        String third;
        EXPECT_EQ(GameEngine::GetPasswordBoxResult(first, second, third) == kOpen,
                  c.mRequests.back() == ePassword);
        EXPECT_EQ(GameEngine::GetGenericTextBoxResult(first) == kOpen, c.mRequests.back() == eGeneric);
        GameEngine::Rendering();
        EXPECT_EQ(GameEngine::GetPasswordBoxResult(first, second, third), kClosed);
        EXPECT_EQ(GameEngine::GetGenericTextBoxResult(first), kClosed);
    }
}

// Waits until the test opens it; counts its runs.
class GateCondition : public MTQACondition {
public:
    bool IsMet() override { return gbOpen; }
    static inline bool gbOpen = false;
};

class CountingAction : public MTQueuedAction {
public:
    void Execute() override { ++gRuns; }
    static inline int gRuns = 0;
};

TEST_F(GameFrame, AFrameRunsAtMostSixConditionalActions) {
    GateCondition::gbOpen = false;
    CountingAction::gRuns = 0;
    Ptr<MTQACondition> gate(new GateCondition());
    for (int i = 0; i < 10; ++i)
        MTQueuedAction::QueueWhen(Ptr<MTQueuedAction>(new CountingAction()), gate);
    RunFrame(16);
    EXPECT_EQ(CountingAction::gRuns, 0);
    GateCondition::gbOpen = true;
    RunFrame(16);
    EXPECT_EQ(CountingAction::gRuns, 6);
    RunFrame(16);
    EXPECT_EQ(CountingAction::gRuns, 10);
}

} // namespace
