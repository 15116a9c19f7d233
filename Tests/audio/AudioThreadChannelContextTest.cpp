// The context's channel pass: play, the ascending tick, channels made during
// a pass, the reports and removal of stopped channels, the heartbeat pause
// and a temporary shutdown.

#include "AudioThreadChannelTestKind.h"

#include "GameEngine/audio/SoundSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ChannelTest;

// Channels here enter the context through PlayChannel and are ticked by its own pass, so these
// tests cover the pass's order and bookkeeping, while a channel's own steps are seen only through
// the calls it records in mCalls.
class AudioThreadChannelContext : public ::testing::Test {
protected:
    // Returns the audio id the context handed to the factory; ids count up from 0 in play order.
    // The factory captures the parameters and script by reference, which holds because PlayChannel
    // makes the channel before it returns. Looping is set in the parameters as well as in the
    // script, so both agree.
    int32_t Play(int32_t ownerId, const Script& script = Script{}) {
        ChannelParams params;
        params.mOwnerId = ownerId;
        params.mLooping = script.looping;
        return mContext.PlayChannel([&](int32_t audioId) -> Ptr<Channel> {
            return new RecordingChannel(mContext, audioId, params, script, &mCalls);
        });
    }
    // The id must name a channel the context still holds, active or pending. The cast is right
    // because Play makes nothing but RecordingChannel objects.
    RecordingChannel& Get(int32_t audioId) {
        Channel* channel = mContext.FindChannel(audioId);
        EXPECT_NE(channel, nullptr) << audioId;
        return static_cast<RecordingChannel&>(*channel);
    }
    // One wake-up, with the main thread's heartbeat unless it is silent.
    void TickAfter(double seconds, bool heartbeat = true) {
        // Time moves before the heartbeat is queued, so the tick takes the heartbeat at the new
        // time. Without one, silence adds up from call to call: 0.5 and then 0.6 make 1.1 seconds.
        PassSeconds(seconds);
        if (heartbeat)
            EXPECT_TRUE(mContext.GetFrameQueue().Append(Symbol("Heartbeat")));
        mContext.Tick();
    }
    // The ids of the channels that made the named call, in call order.
    std::vector<int32_t> ChannelsCalling(const char* name) const {
        // A channel that made the call twice appears twice, so a comparison with a plain list of
        // ids also proves one call per channel.
        std::vector<int32_t> ids;
        for (const Call& call : mCalls)
            if (call.name == name)
                ids.push_back(call.channel);
        return ids;
    }

    // Declared before the context, so it is constructed first and destroyed last, and the
    // context's whole life lies within the stepped time.
    SteppedClock mClock;
    AudioThreadContext mContext;
    std::vector<Call> mCalls;
};

TEST_F(AudioThreadChannelContext, PassTicksInAscendingIdAndChannelsMadeDuringItWait) {
    Script script;
    script.length = 5.0f;
    // The three plays get ids 0, 1 and 2. The owner numbers 10, -1 and 12 are a separate
    // numbering, and -1 stands for a channel that no owner can look up.
    ASSERT_EQ(Play(10, script), 0);
    ASSERT_EQ(Play(-1, script), 1);
    ASSERT_EQ(Play(12, script), 2);
    EXPECT_EQ(mContext.FindChannelByOwner(12), mContext.FindChannel(2));
    EXPECT_EQ(mContext.FindChannelByOwner(-1), nullptr) << "no owner, no entry";
    TickAfter(0.02);
    EXPECT_EQ(ChannelsCalling("BeginLoad"), (std::vector<int32_t>{0, 1, 2}));

    // Channel 1 plays another from its update, as an ambience does.
    int32_t made = -1;
    bool seenDuringPass = false;
    bool inActiveDuringPass = true;
    // The handler holds this test's locals by reference and stays installed for the third tick
    // too.
    Get(1).GetScript().onUpdate = [&](Channel&) {
        // Plays just once: `made` turns from -1 to 3 on the first update, and later updates return
        // here.
        if (made >= 0)
            return;
        made = Play(20, script);
        // Both lookups have to work at once, since the code that plays a channel may want to reach
        // it before the pass is over.
        seenDuringPass = mContext.FindChannel(made) != nullptr && mContext.FindChannelByOwner(20) != nullptr;
        inActiveDuringPass = mContext.GetActiveChannels().count(made) != 0;
    };
    // Drops the first tick's BeginLoad calls, which would otherwise spoil the check below that the
    // new channel was not loaded.
    mCalls.clear();
    TickAfter(0.02);
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(seenDuringPass) << "found in the pending map";
    EXPECT_FALSE(inActiveDuringPass);
    // Channel 3 has a higher id than channel 1, which made it, so an ascending walk would still
    // have reached it had it joined the active map at once.
    EXPECT_EQ(ChannelsCalling("Update"), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(ChannelsCalling("BeginLoad").empty()) << "not ticked in the pass that made it";
    EXPECT_EQ(mContext.GetActiveChannels().count(3), 1u) << "joined after the pass";

    mCalls.clear();
    TickAfter(0.02);
    // Channel 3 is missing here because its first tick loads and starts it; its updates begin with
    // the tick after that.
    EXPECT_EQ(ChannelsCalling("Update"), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(ChannelsCalling("BeginLoad"), (std::vector<int32_t>{3}));
}

TEST_F(AudioThreadChannelContext, StoppedChannelsAreReportedByOwnerAndDropped) {
    Script plain;
    Script flagged;
    flagged.stoppedFlag = true;
    const int32_t first = Play(7, plain);
    const int32_t silent = Play(-1, plain);
    const int32_t second = Play(8, flagged);
    const int32_t keeps = Play(9, plain);
    // A weak reference does not keep the channel alive, so it shows below whether the context
    // really let go of it.
    WeakPtr<Channel> watched = mContext.FindChannel(first);
    // The fourth channel gets no stop request and must come through the removal of its three
    // neighbours.
    for (const int32_t id : {first, silent, second})
        Get(id).RequestStop();

    TickAfter(0.02);  // Created -> Starting -> Stopping
    EXPECT_TRUE(TakeReports(mContext).empty());
    TickAfter(0.02);  // Stopping -> Stopped, reported and dropped
    // Reports come in ascending id and name the owner, not the audio id. The channel without an
    // owner ends without a report, and the second value is the stoppedFlag of the channel's
    // script.
    EXPECT_EQ(TakeReports(mContext), (std::vector<Report>{Stopped(7, false), Stopped(8, true)}));
    for (const int32_t id : {first, silent, second})
        EXPECT_EQ(mContext.FindChannel(id), nullptr) << id;
    // The owner entries have to go together with the channels, or a later lookup by owner would
    // lead to a channel that no longer exists.
    EXPECT_EQ(mContext.FindChannelByOwner(7), nullptr);
    EXPECT_EQ(mContext.FindChannelByOwner(8), nullptr);
    EXPECT_EQ(watched.Get(), nullptr) << "the context held the last reference";
    EXPECT_EQ(mContext.FindChannelByOwner(9), mContext.FindChannel(keeps));
    // The channel without an owner is finished like the others; it is only the report that it
    // lacks.
    EXPECT_EQ(ChannelsCalling("Finish"), (std::vector<int32_t>{first, silent, second}));

    TickAfter(0.02);
    EXPECT_TRUE(TakeReports(mContext).empty()) << "reported once";
}

TEST_F(AudioThreadChannelContext, OwnerWhoseSoundIsReplacedKeepsTheNewerChannel) {
    const int32_t older = Play(5);
    Get(older).RequestStop();
    // Owner 5 now has two live channels, ids 0 and 1, but one entry, which the later play has
    // taken.
    const int32_t newer = Play(5);
    EXPECT_EQ(mContext.FindChannelByOwner(5), mContext.FindChannel(newer));
    TickAfter(0.02);
    TickAfter(0.02);
    EXPECT_EQ(mContext.FindChannel(older), nullptr);
    // Dropping the older channel must compare the entry's channel before erasing it. Erasing by
    // owner number alone would cut the newer channel off from later messages.
    EXPECT_EQ(mContext.FindChannelByOwner(5), mContext.FindChannel(newer)) << "the older one's removal";
    // The report carries just the owner number, so it reads the same whichever of the owner's two
    // channels ended.
    EXPECT_EQ(TakeReports(mContext), (std::vector<Report>{Stopped(5, false)}));
}

TEST_F(AudioThreadChannelContext, PausedSystemTicksNoChannel) {
    Play(1);
    // The flag holds back the channel part of the tick: even the first step out of Created waits.
    mContext.mbSystemPaused = true;
    TickAfter(0.02);
    EXPECT_TRUE(mCalls.empty());
    EXPECT_EQ(Get(0).GetState(), ChannelState::Created);
    mContext.mbSystemPaused = false;
    TickAfter(0.02);
    // One tick is enough from Created to Playing, because the default script loads and starts
    // without delay.
    EXPECT_EQ(Get(0).GetState(), ChannelState::Playing);
}

TEST_F(AudioThreadChannelContext, HeartbeatChangesRefreshEveryChannelsPause) {
    Script oneShot;
    oneShot.length = 30.0f;
    Script loop = oneShot;
    loop.looping = true;
    Play(1, oneShot);
    Play(2, loop);
    // Starts both channels and delivers a heartbeat, from which the silence below is counted.
    TickAfter(0.02);
    mCalls.clear();

    TickAfter(0.5, false);
    EXPECT_TRUE(ChannelsCalling("ApplyPaused").empty()) << "within the threshold";
    // Now 1.1 seconds have passed since the last heartbeat, and the loss is noticed in this tick.
    TickAfter(0.6, false);
    EXPECT_TRUE(mContext.IsHeartbeatLost());
    EXPECT_EQ(ChannelsCalling("ApplyPaused"), (std::vector<int32_t>{0, 1}));
    // Both channels are told, with different results: the one-shot is paused (1) and the loop
    // plays on (0).
    EXPECT_EQ(ValuesOf(mCalls, "ApplyPaused"), (std::vector<float>{1.0f, 0.0f}));

    mCalls.clear();
    TickAfter(0.6, false);
    EXPECT_TRUE(ValuesOf(mCalls, "ApplyPaused").empty()) << "only changes refresh";
    // The heartbeat is taken within this tick, so the same pass finds the change and refreshes
    // both channels to 0.
    TickAfter(0.02);
    EXPECT_FALSE(mContext.IsHeartbeatLost());
    EXPECT_EQ(ValuesOf(mCalls, "ApplyPaused"), (std::vector<float>{0.0f, 0.0f}));
}

// A second play under the same main-thread id takes over its entry: later
// messages reach the second channel, and the first one's end leaves the
// entry alone.
TEST_F(AudioThreadChannelContext, ASecondPlayOfAnOwnerTakesOverItsEntry) {
    Script script;
    script.length = 5.0f;
    const int32_t first = Play(5, script);
    const int32_t second = Play(5, script);
    EXPECT_EQ(mContext.FindChannelByOwner(5), mContext.FindChannel(second));
    TickAfter(0.02);
    // Empties the report queue, so the check after the first channel's end sees that end alone.
    TakeReports(mContext);

    mContext.FindChannel(first)->Stop(true);
    TickAfter(0.02);
    TickAfter(0.02);
    EXPECT_EQ(mContext.FindChannel(first), nullptr);
    EXPECT_EQ(mContext.FindChannelByOwner(5), mContext.FindChannel(second));
    EXPECT_EQ(TakeReports(mContext), (std::vector<Report>{Stopped(5, false)}));

    mContext.FindChannel(second)->Stop(true);
    TickAfter(0.02);
    TickAfter(0.02);
    // This time the channel that ends is the one in the entry, so the entry goes with it.
    EXPECT_EQ(mContext.FindChannelByOwner(5), nullptr);
}

// The tick moves the reverb fade by the time since its last step, 0.1 at most
// a tick, and only while the Studio banks are not in use.
TEST_F(AudioThreadChannelContext, TicksFadeTheReverbFromPresetZero) {
    SoundReverbDefinition target;
    target.mfRoomEffectLevel = -30.0f;
    const auto change = [&] {
        // The definition travels as the raw bytes of the struct, with its size beside it.
        EXPECT_TRUE(mContext.GetFrameQueue().Append(Symbol("ChangeReverb"), &target, uint32_t(sizeof(target))));
    };
    struct Step {
        const char* what;
        bool change;
        double seconds;
        float progress;
    };
    // The steps run in order on one context, each going on from the last. Progress is twice the
    // seconds: 0.02 s adds 0.04. The stall of 3 s adds no more than 0.1, so 0.08 becomes 0.18.
    const Step steps[] = {
        {"the tick of the change moves it too", true, 0.02, 0.04f},
        {"a tick of 20 ms", false, 0.02, 0.08f},
        {"a stall counts as 50 ms", false, 3.0, 0.18f},
        {"a change starts again at 0", true, 0.02, 0.04f},
        {"and fades on", false, 0.05, 0.14f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change)
            change();
        // A change is queued before the tick, so the tick that receives it also makes the fade's
        // first step, and the value after it is 0.04 rather than 0.
        TickAfter(step.seconds);
        EXPECT_NEAR(mContext.GetReverbTarget().GetProgress(), step.progress, 1e-4f);
    }
    // Read after the second change, which came when the first fade stood at 0.18: the new fade
    // starts at preset 0 again, not at the levels reached part way.
    EXPECT_EQ(mContext.GetReverbTarget().GetFrom().mfRoomEffectLevel,
              SoundReverbDefinition::FromPreset(0).mfRoomEffectLevel);

    mContext.mbStudioMode = true;
    // Outside studio mode these 50 ms would have taken the progress from 0.14 to 0.24.
    TickAfter(0.05);
    EXPECT_NEAR(mContext.GetReverbTarget().GetProgress(), 0.14f, 1e-4f) << "the banks' own mix has the reverb";
}

TEST_F(AudioThreadChannelContext, TemporaryShutdownSuspendsAndRestartResumesWhereTheyWere) {
    Script oneShot;
    oneShot.length = 2.0f;
    // The position the voice will report when it is suspended, 0.7 s, far from the few hundredths
    // of a second it has really played.
    oneShot.position = 0.7f;
    Script loop = oneShot;
    loop.looping = true;
    const int32_t shot = Play(1, oneShot);
    const int32_t looped = Play(2, loop);
    TickAfter(0.02);
    ASSERT_EQ(Get(shot).GetState(), ChannelState::Playing);

    // One call both suspends the channels and sets the shutdown flag that channels played later go
    // by.
    mContext.SuspendChannels();
    EXPECT_TRUE(mContext.mbShutDownTemporarily);
    for (const int32_t id : {shot, looped}) {
        EXPECT_EQ(Get(id).GetState(), ChannelState::Suspended) << id;
        EXPECT_FALSE(Get(id).HasVoice()) << id;
    }
    // A one-shot asked for meanwhile does not wait for the restart.
    const int32_t during = Play(3, oneShot);
    // The first tick turns the new one-shot from its start to Stopping, the second stops, reports
    // and drops it.
    TickAfter(0.02);
    TickAfter(0.02);
    EXPECT_EQ(mContext.FindChannel(during), nullptr);
    EXPECT_EQ(TakeReports(mContext), (std::vector<Report>{Stopped(3, false)}));
    EXPECT_EQ(Get(shot).GetState(), ChannelState::Suspended);

    // Leaves out the first starts, so the Start values read at the end are those of the restart.
    mCalls.clear();
    mContext.ResumeChannels();
    EXPECT_EQ(ChannelsCalling("Resume"), (std::vector<int32_t>{shot, looped}));
    // Resuming does not start anything by itself: one tick goes from Suspended to Starting, the
    // next starts the voice.
    TickAfter(0.02);
    TickAfter(0.02);
    EXPECT_EQ(Get(shot).GetState(), ChannelState::Playing);
    EXPECT_EQ(Get(looped).GetState(), ChannelState::Playing);
    // The one-shot goes on at the 0.7 s read from its voice. The loop starts at the offset it was
    // asked for, 0, although its voice stood at 0.7 as well.
    ExpectNear(ValuesOf(mCalls, "Start"), {0.7f, 0.0f});
}

// Until the audio thread exists, the main thread's sound update drives the
// context: each update is one tick, with the frame's heartbeat.
TEST(AudioThreadChannelSoundSystem, EachUpdateTicksTheContextWithItsHeartbeat) {
    SteppedClock clock;
    // Static, so the lambda below can name it without a capture and the reference it returns stays
    // valid after this test.
    static PreferenceMirrors mirrors;
    ASSERT_TRUE(SoundSystem::Initialize([]() -> const PreferenceMirrors& { return mirrors; }));
    AudioThreadContext& context = SoundSystem::Get()->GetAudioThreadContext();
    std::vector<Call> calls;
    Script script;
    script.length = 30.0f;
    const int32_t id = context.PlayChannel([&](int32_t audioId) -> Ptr<Channel> {
        return new RecordingChannel(context, audioId, ChannelParams(), script, &calls);
    });
    for (int frame = 0; frame < 4; ++frame) {
        PassSeconds(0.75);  // four updates: three seconds, never a second without a heartbeat
        SoundSystem::Get()->Update();
    }
    EXPECT_EQ(context.FindChannel(id)->GetState(), ChannelState::Playing);
    // The first of the four updates loads and starts the channel, which leaves three that update
    // it.
    EXPECT_EQ(ValuesOf(calls, "Update").size(), 3u);
    EXPECT_FALSE(context.IsHeartbeatLost());
    EXPECT_TRUE(ValuesOf(calls, "ApplyPaused").empty());
    // The channel is still playing and holds a pointer to the local `calls`, so the system goes
    // down before that goes out of scope.
    SoundSystem::Shutdown();
}

} // namespace
