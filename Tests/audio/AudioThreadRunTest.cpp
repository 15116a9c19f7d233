// The sound system over an audio thread of its own: the start and its
// report, starts that fail or never report, commands published by the main
// side and answered from the thread, the parked window of Synchronize, and
// the stop that joins the thread and frees everything.

#include "SoundTone.h"
#include "../handles/HandleTestSupport.h"

#include "../support/ConsoleCapture.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundSystemRequests.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/script/ScriptInternal.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;

size_t StandInCalls(const char* call) { return AudioStandIn::CallsOf(call).size(); }

// A thread that takes its start record and ends without a word.
Thread* CreateSilentThread(const ThreadParams& params) {
    ThreadParams silent = params;
    silent.entry = [](void* startRecord) {
        auto* const record = static_cast<AudioThreadContext::StartRecord*>(startRecord);
        record->~StartRecord();
        EngineHeap::Free(record);
    };
    return Thread::Create(silent);
}

Thread* CreateNoThread(const ThreadParams&) { return nullptr; }

// The thread's name and its kind as the new thread sees them.
std::string gSeenName;
int32_t gSeenKind = 0;
Thread* CreateWatchedThread(const ThreadParams& params) {
    ThreadParams watched = params;
    watched.entry = [](void* startRecord) {
        gSeenName = Thread::GetCurrentName();
        gSeenKind = Thread::GetCurrentKind();
        AudioThreadContext::ThreadMain(startRecord);
    };
    return Thread::Create(watched);
}

class AudioThreadRun : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        Thread::Initialize();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        AudioStandIn::ClearCallLog();
        SoundSystem::SetRunsAudioThread(true);
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        SoundSystem::SetRunsAudioThread(false);
        SoundSystem::SetInitCompleteWaits(SoundSystem::kInitCompleteWaits);
        AudioThreadContext::SetThreadCreator(nullptr);
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        PlaybackController::DestroyUnreferenced();
        FrameTimer::Reset();
        HandleFixture::TearDown();
    }
    Implementation& Side() { return SoundSystem::Get()->GetImplementation(); }
    // A frame of the game loop as the sound system sees it: the timer's
    // step, then the update.
    static void ServeFrame(SoundSystem& sound, float seconds) {
        FrameTimer::UpdateWithElapsed(seconds);
        sound.Update();
    }
};

// Every way the start can go wrong leaves sound unavailable once Initialize
// returns: plays give nothing, questions come back empty without waiting,
// and the shutdown returns.
TEST_F(AudioThreadRun, AStartThatFailsOrNeverReportsLeavesSoundUnavailable) {
    struct Case {
        const char* name;
        const char* injected;  // a middleware call that fails; null when none
        AudioThreadContext::ThreadCreator creator;
        bool threadMade;
    };
    const Case cases[] = {
        {"create fails", "Studio::System::create", nullptr, true},
        {"initialise fails", "Studio::System::initialize", nullptr, true},
        {"no thread", nullptr, &CreateNoThread, false},
        {"thread ends without a report", nullptr, &CreateSilentThread, true},
    };
    WriteFile("gulls.wav", SoundTest::Tone(0.3f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStandIn::ClearCallLog();
        if (c.injected)
            AudioStandIn::InjectResult(c.injected, FMOD_ERR_MEMORY);
        AudioThreadContext::SetThreadCreator(c.creator);
        // A silent thread is given up on after a few waits.
        SoundSystem::SetInitCompleteWaits(c.creator == &CreateSilentThread ? 3 : SoundSystem::kInitCompleteWaits);
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
        SoundSystem& sound = *SoundSystem::Get();
        EXPECT_TRUE(Side().IsInitComplete());
        EXPECT_TRUE(Side().IsSoundUnavailable());
        EXPECT_FALSE(sound.IsAudioAvailable());
        EXPECT_EQ(sound.HasAudioThread(), c.threadMade);

        const SoundPlayResult played =
            sound.Play(SoundReference(Handle<SoundData>(Symbol("gulls.wav"))), SoundPlayParameters());
        EXPECT_EQ(played.mpController, nullptr);
        EXPECT_EQ(played.mChannelId, -1);
        EXPECT_TRUE(SoundSystemRequests::GetEventKeyFromDisplayName(sound, "event:/Sfx/Chime").IsEmpty());
        EXPECT_EQ(SoundSystemRequests::GetChannelTime(sound, 0), 0.0f);
        EXPECT_FALSE(SoundSystemRequests::WaitForPreloads(sound));
        EXPECT_FALSE(SoundSystemRequests::ShutdownTemporarily(sound));
        sound.Update();
        SoundSystem::Shutdown();
        EXPECT_EQ(StandInCalls("Studio::System::update"), 0u);
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
    }
}

// The start seeds the thread's generator from the counter and from two draws
// of the engine's own generator (the one scripts draw from), the second draw
// as its third word and the first as its fourth: the engine's generator moves
// on by exactly those two draws, whatever state it was left in.
TEST_F(AudioThreadRun, TheThreadsGeneratorTakesTwoDrawsOfTheEnginesGenerator) {
    // The thread ends at once: nothing draws from the generator after the start.
    AudioThreadContext::SetThreadCreator(&CreateSilentThread);
    SoundSystem::SetInitCompleteWaits(2);
    const Random states[] = {Random(), Random(1, 2, 3, 4), Random(0xdeadbeef, 0x12345678, 0x0badf00d, 0x600d600f)};
    for (const Random& state : states) {
        SCOPED_TRACE(state.mX);
        ScriptInternal::GetRandom() = state;
        Random expected = state;
        const uint32_t first = expected.NextUInt32();
        const uint32_t second = expected.NextUInt32();
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
        const Random& seeded = SoundSystem::Get()->GetAudioThreadContext().GetRandom();
        EXPECT_EQ(seeded.mZ, second);
        EXPECT_EQ(seeded.mW, first);
        EXPECT_NE(seeded.mY, 0u) << "a zero high word is replaced";
        const Random& engine = ScriptInternal::GetRandom();
        EXPECT_EQ(engine.mX, expected.mX);
        EXPECT_EQ(engine.mY, expected.mY);
        EXPECT_EQ(engine.mZ, expected.mZ);
        EXPECT_EQ(engine.mW, expected.mW);
        SoundSystem::Shutdown();
    }
    ScriptInternal::GetRandom() = Random();
}

// The thread starts the middleware under its own name and kind, reports
// the buses before it says it is ready, and keeps the Studio system
// updating with nothing sent; a second Initialize makes nothing, and the
// stop joins the thread, which releases the middleware once.
TEST_F(AudioThreadRun, TheThreadStartsReportsTicksAloneAndStops) {
    AudioThreadContext::SetThreadCreator(&CreateWatchedThread);
    const uint64_t heapBefore = EngineHeap::GetBytesInUse();
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_TRUE(sound->HasAudioThread());
    ASSERT_TRUE(sound->IsAudioAvailable());
    EXPECT_EQ(sound->GetBusRecords().size(), 5u) << "the default low-level buses arrive with the report";
    // The start record is the thread's; reading these after the report is
    // ordered by the report queue.
    EXPECT_EQ(gSeenName, "Audio Thread");
    EXPECT_EQ(gSeenKind, -2);

    // The loop runs on without a single update of the main side.
    const size_t updatesBefore = StandInCalls("Studio::System::update");
    for (int wait = 0; wait < 5000 && StandInCalls("Studio::System::update") < updatesBefore + 3; ++wait)
        Thread::Sleep(1);
    EXPECT_GE(StandInCalls("Studio::System::update"), updatesBefore + 3);

    EXPECT_TRUE(SoundSystem::Initialize(nullptr));
    EXPECT_EQ(SoundSystem::Get(), sound);
    EXPECT_EQ(StandInCalls("Studio::System::create"), 1u);

    SoundSystem::Shutdown();
    EXPECT_EQ(StandInCalls("Studio::System::release"), 1u);
    EXPECT_LE(EngineHeap::GetBytesInUse(), heapBefore) << "pool, record and thread are freed";
}

// A sound played on the main side reaches the thread through the published
// command queue, and its reports come back: it starts, plays out and its
// holder goes.
TEST_F(AudioThreadRun, APlayTravelsToTheThreadAndItsReportsComeBack) {
    WriteFile("gulls.wav", SoundTest::Tone(0.2f));
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsAudioAvailable());
    SoundPlayParameters parameters;
    parameters.mbImmediateStop = true;
    const SoundPlayResult played = sound.Play(SoundReference(Handle<SoundData>(Symbol("gulls.wav"))), parameters);
    ASSERT_GE(played.mChannelId, 0);
    // The channel the play request made; the update posts its play message.
    sound.Update();
    const int32_t channel = sound.GetPlayRequestChannel(played.mChannelId);
    ASSERT_GE(channel, 0);
    bool bReported = false;
    int frame = 0;
    for (; frame < 20000 && Side().FindHolder(channel); ++frame) {
        ServeFrame(sound, 0.016f);
        if (const Implementation::ChannelHolder* holder = Side().FindHolder(channel))
            bReported |= holder->GetPlayReport() == Implementation::PlayReport::Played;
        Thread::Sleep(1);
    }
    EXPECT_TRUE(bReported) << "the thread reported the start";
    EXPECT_EQ(Side().FindHolder(channel), nullptr) << "the thread reported the end";
    EXPECT_GE(StandInCalls("System::createSound") + StandInCalls("System::createStream"), 1u);
}

// The thread's mix follows the game time of the frames it serves, each
// batch as far as its frames reached (a stalled frame serves none, a long
// one at most the timer's 0.1 s); its waits that time out mix nothing.
TEST_F(AudioThreadRun, TheMixFollowsTheGameTimeOfTheFramesServed) {
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsAudioAvailable());
    AudioThreadContext& context = sound.GetAudioThreadContext();
    FMOD::System* const middleware = context.mpLowLevelSystem;
    ASSERT_NE(middleware, nullptr);
    const auto mixedOnceTaken = [&] {
        for (int wait = 0; wait < 5000 && !context.GetFrameQueue().IsFree(); ++wait)
            Thread::Sleep(1);
        // The batch taken, its tick mixes next: three passes of the loop.
        const size_t updates = StandInCalls("Studio::System::update");
        for (int wait = 0; wait < 5000 && StandInCalls("Studio::System::update") < updates + 3; ++wait)
            Thread::Sleep(1);
        return AudioStandIn::FramesMixed(middleware);
    };
    EXPECT_EQ(mixedOnceTaken(), 0u) << "nothing before the first frame";
    struct Step {
        float mSeconds;
        uint64_t mFrames;  // 48 kHz frames mixed in all, after the frame
    };
    const Step steps[] = {
        {0.015625f, 750}, {0.0625f, 3750}, {6.0f, 3750} /* stalled */, {0.03125f, 5250},
        {0.25f, 10050} /* at most 0.1 s */,
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mSeconds);
        ServeFrame(sound, step.mSeconds);
        EXPECT_EQ(mixedOnceTaken(), step.mFrames);
    }
    // Waits that time out, with no frame behind them.
    Thread::Sleep(3 * AudioThreadContext::kWakeWaitMilliseconds);
    EXPECT_EQ(AudioStandIn::FramesMixed(middleware), 10050u);
}

// While the thread is held (here parked by Synchronize) it takes no batch:
// each frame only adds its heartbeat to the write buffer and runs no pass,
// so a play started meanwhile gets no channel. Let go, the thread catches
// up and the next frames make and play it.
TEST_F(AudioThreadRun, FramesWhileTheThreadLagsOnlyAddHeartbeats) {
    WriteFile("bell.wav", SoundTest::Tone(0.5f));
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.HasAudioThread());
    AudioCommandQueue& queue = sound.GetAudioThreadContext().GetFrameQueue();
    const auto heartbeats = [&queue] {
        size_t count = 0;
        const uint8_t* cursor = nullptr;
        AudioMessage message;
        while (queue.GetWriteBuffer().Next(cursor, message))
            count += message.mType == Symbol("Heartbeat") ? 1 : 0;
        return count;
    };
    SoundPlayParameters parameters;
    parameters.mbStart = false;
    const SoundPlayResult played = sound.Play(SoundReference(Handle<SoundData>(Symbol("bell.wav"))), parameters);
    ASSERT_GE(played.mChannelId, 0);
    size_t counts[3] = {};
    bool bChannelWhileHeld = true;
    ASSERT_TRUE(sound.Synchronize([&] {
        sound.Update();  // the last batch the thread may take, held behind it
        counts[0] = heartbeats();
        played.mpController->Play();
        sound.Update();
        counts[1] = heartbeats();
        sound.Update();
        counts[2] = heartbeats();
        bChannelWhileHeld = sound.GetPlayRequestChannel(played.mChannelId) >= 0;
    }));
    EXPECT_EQ(counts[1], counts[0] + 1);
    EXPECT_EQ(counts[2], counts[0] + 2);
    EXPECT_FALSE(bChannelWhileHeld) << "no play-request pass ran";
    int32_t channel = -1;
    for (int frame = 0; frame < 2000 && channel < 0; ++frame) {
        sound.Update();
        channel = sound.GetPlayRequestChannel(played.mChannelId);
        Thread::Sleep(1);
    }
    EXPECT_GE(channel, 0);
    played.mpController->StopAndFinish();
}

// Synchronize holds the thread inside its handler while the work runs:
// the middleware is not updated meanwhile, and what the work writes (the
// pause threshold) is what the thread sees after.
TEST_F(AudioThreadRun, SynchronizeParksTheThreadWhileTheWorkRuns) {
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    AudioThreadContext& context = sound.GetAudioThreadContext();
    struct Case {
        float threshold;
    };
    for (const Case c : {Case{2.5f}, Case{600.0f}, Case{0.25f}}) {
        SCOPED_TRACE(c.threshold);
        SoundSystemRequests::SetAudioThreadPauseThreshold(sound, c.threshold);
        double seen = 0.0;
        size_t updatesAtStart = 0;
        size_t updatesAtEnd = 0;
        ASSERT_TRUE(sound.Synchronize([&] {
            updatesAtStart = StandInCalls("Studio::System::update");
            // Longer than the thread's longest wait: a running loop would
            // have updated the middleware by now.
            Thread::Sleep(3 * AudioThreadContext::kWakeWaitMilliseconds);
            seen = context.GetHeartbeatWatch().GetPauseThreshold();
            updatesAtEnd = StandInCalls("Studio::System::update");
        }));
        EXPECT_EQ(updatesAtEnd, updatesAtStart);
        EXPECT_EQ(seen, double(c.threshold));
    }
    // The thread goes on after the window.
    const size_t updatesAfter = StandInCalls("Studio::System::update");
    for (int wait = 0; wait < 5000 && StandInCalls("Studio::System::update") == updatesAfter; ++wait)
        Thread::Sleep(1);
    EXPECT_GT(StandInCalls("Studio::System::update"), updatesAfter);
}

// Questions asked of the thread are answered by it: a display name that
// no bank has comes back empty, and the wait ends.
TEST_F(AudioThreadRun, QuestionsAreAnsweredByTheThread) {
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    for (const char* name : {"event:/Sfx/Chime", "snapshot:/Quiet", "/Nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SoundSystemRequests::GetEventKeyFromDisplayName(sound, name).IsEmpty());
    }
    EXPECT_EQ(SoundSystemRequests::GetChannelTime(sound, 12345), 0.0f);
}

// The thread lets the whole middleware go when asked and makes it again,
// answering each request; the preload wait is answered in between.
TEST_F(AudioThreadRun, ATemporaryShutdownAndRestartAreAnsweredByTheThread) {
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsAudioAvailable());
    EXPECT_TRUE(SoundSystemRequests::WaitForPreloads(sound));
    EXPECT_TRUE(SoundSystemRequests::ShutdownTemporarily(sound));
    EXPECT_EQ(StandInCalls("Studio::System::release"), 1u);
    EXPECT_TRUE(SoundSystemRequests::ShutdownTemporarily(sound)) << "a second one is answered and does nothing";
    EXPECT_EQ(StandInCalls("Studio::System::release"), 1u);
    EXPECT_TRUE(SoundSystemRequests::WaitForPreloads(sound));
    EXPECT_TRUE(SoundSystemRequests::RestartFromTemporaryShutdown(sound));
    EXPECT_EQ(StandInCalls("Studio::System::create"), 2u);
    SoundSystem::Shutdown();
    EXPECT_EQ(StandInCalls("Studio::System::release"), 2u);
}

// A batch left published on the system queue without a wake (a frame's
// publish of a queued preload) does not hold up the question asked after
// it: the asker wakes the thread, and each question is answered, none left
// to the wait's bound.
TEST_F(AudioThreadRun, AQuestionBehindABatchPublishedWithoutAWakeIsAnswered) {
    ConsoleCapture console;
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sound = *SoundSystem::Get();
    const struct {
        const char* mName;
        std::function<void()> mAsk;
    } questions[] = {
        {"event length", [&] { EXPECT_EQ(sound.GetSoundEventLength(Symbol("{00000000-0000-0000-0000-000000000001}")), 0.0f); }},
        {"display name", [&] { EXPECT_TRUE(SoundSystemRequests::GetEventKeyFromDisplayName(sound, "/Nothing").IsEmpty()); }},
        {"synchronize", [&] { EXPECT_TRUE(sound.Synchronize([] {})); }},
    };
    for (const auto& question : questions) {
        SCOPED_TRACE(question.mName);
        AudioCommandQueue& queue = sound.GetAudioThreadContext().GetImmediateQueue();
        MainThreadSoundMessages::SoundDataPreloadPayload preload;
        preload.mKey = Symbol("unheard.wav");
        preload.mGeneration = -1;
        ASSERT_TRUE(queue.AppendRecord(SoundKeys::kQueueSoundDataForPreload, preload));
        ASSERT_TRUE(queue.Publish());
        question.mAsk();
    }
    EXPECT_EQ(console.Text().find("unanswered"), std::string::npos) << console.Text();
}

} // namespace
