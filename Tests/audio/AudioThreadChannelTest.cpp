// The audio-thread channel base: its state machine, volume fades, pause
// against a lost heartbeat, and suspension across a temporary shutdown.

#include "AudioThreadChannelTestKind.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ChannelTest;
using SoundSystemInternal::AudioThread::VolumeFade;

// Owner 7 is the number to expect in the reports. With immediateStop set, the channel also reports
// whether its start worked; otherwise it keeps quiet about it.
ChannelParams Params(float startOffset, bool immediateStop = false) {
    ChannelParams params;
    params.mOwnerId = 7;
    params.mStartOffset = startOffset;
    params.mImmediateStop = immediateStop;
    return params;
}

// A known length matters for the start offset: the default script has none, and then an asked
// offset such as 1.25 is cleared.
Script TwoSeconds() {
    Script script;
    script.length = 2.0f;
    return script;
}

// Holds one channel at a time and ticks it directly, outside the context's pass. The context
// supplies the clock, the heartbeat, the shutdown flag and the report queue, but it does not know
// the channel, so nothing is removed or refreshed on its behalf.
class AudioThreadChannel : public ::testing::Test {
protected:
    // Replaces the channel made before, so a reference returned earlier is not to be used after
    // the next call. The call log is kept; tests that make several channels clear it themselves.
    RecordingChannel& Make(const ChannelParams& params, const Script& script) {
        mChannel = new RecordingChannel(mContext, mContext.NewChannelId(), params, script, &mCalls);
        return static_cast<RecordingChannel&>(*mChannel);
    }
    // A channel past its first tick, playing.
    RecordingChannel& MakePlaying(const Script& script) {
        RecordingChannel& channel = Make(Params(0), script);
        // The first tick goes through Starting to Playing, and leaves a Start call with offset 0
        // in the log.
        channel.Tick();
        EXPECT_EQ(channel.GetState(), ChannelState::Playing);
        return channel;
    }
    void TickAfter(double seconds) {
        PassSeconds(seconds);
        mChannel->Tick();
    }
    // The gain the kind was last given.
    float LastVolume() const {
        const std::vector<float> volumes = ValuesOf(mCalls, "ApplyVolume");
        // NAN stands for no call at all: it compares unequal to any expected gain, so a missing
        // call fails the check.
        return volumes.empty() ? NAN : volumes.back();
    }

    SteppedClock mClock;
    AudioThreadContext mContext;
    std::vector<Call> mCalls;
    // Declared last and so destroyed first, while the context and the log it points to still
    // exist.
    Ptr<Channel> mChannel;
};

// ---- The state machine -----------------------------------------------------

TEST_F(AudioThreadChannel, StateMachineFollowsItsTable) {
    // One way through the state machine: how the channel is made, what happens to it, and what
    // must be seen after the given number of ticks. In `starts`, -1 means that the kind was told
    // to start at the beginning without an offset.
    struct Row {
        const char* name;
        ChannelParams params;
        Script script;
        bool stopBeforeTick;
        bool shutDown;
        int ticks;
        ChannelState state;
        std::vector<float> starts; // offsets Start was given
        float startOffset;         // params afterwards
        std::vector<Report> reports;
    };
    const Script twoSeconds = TwoSeconds();
    Script looping = twoSeconds;
    looping.looping = true;
    Script refusing = twoSeconds;
    // The first two calls of Start return false and the third succeeds.
    refusing.refusedStarts = 2;
    Script failed;
    failed.failed = true;
    Script loading = twoSeconds;
    // The first tick enters Loading, the second still waits there, the third finds the sound
    // loaded and goes back to Starting, and the fourth starts it.
    loading.notLoadedTicks = 1;
    loading.pendingPolls = 2;
    Script loadFails = loading;
    loadFails.loadFailsWhilePending = true;
    Script unknownLength;
    Script cannotOffset = twoSeconds;
    cannotOffset.canStartAtOffset = false;
    ChannelParams loopingParams = Params(0.0f);
    // The parameter is set beside the script's own flag, as Play's counterpart in the other tests
    // does, so both say that the sound loops.
    loopingParams.mLooping = 1;

    // With a sound of 2 s the asked offset falls into four cases: 0.05 starts at 0 and is cleared,
    // 0.3 starts at the beginning (-1) but is kept, 1.25 is used as it is, and 3.0 lies past the
    // end, so Start is not called.
    const Row rows[] = {
        {"a stop before the first tick never starts", Params(0), twoSeconds, true, false, 1,
         ChannelState::Stopping, {}, 0.0f, {}},
        {"a stopping channel that plays nothing is stopped next tick", Params(0), twoSeconds, true, false, 2,
         ChannelState::Stopped, {}, 0.0f, {}},
        {"an offset inside the end window starts at the beginning and is kept", Params(0.3f), twoSeconds, false,
         false, 1, ChannelState::Playing, {-1.0f}, 0.3f, {}},
        {"a tiny offset starts at 0 and is cleared", Params(0.05f), twoSeconds, false, false, 1,
         ChannelState::Playing, {0.0f}, 0.0f, {}},
        {"an offset past the window starts there", Params(1.25f), twoSeconds, false, false, 1,
         ChannelState::Playing, {1.25f}, 1.25f, {}},
        {"an offset past the end stops unplayed", Params(3.0f), twoSeconds, false, false, 1,
         ChannelState::Stopping, {}, 3.0f, {}},
        {"an unknown length lies within the window: the offset is cleared", Params(1.25f), unknownLength, false,
         false, 1, ChannelState::Playing, {0.0f}, 0.0f, {}},
        {"a kind that cannot start at an offset starts at the beginning", Params(1.25f), cannotOffset, false,
         false, 1, ChannelState::Playing, {-1.0f}, 1.25f, {}},
        {"a looping sound waits out a temporary shutdown", loopingParams, looping, false, true, 3,
         ChannelState::Suspended, {}, 0.0f, {}},
        {"a one-shot stops in a temporary shutdown", Params(0), twoSeconds, false, true, 1,
         ChannelState::Stopping, {}, 0.0f, {}},
        {"a refused start is asked again each tick", Params(0), refusing, false, false, 3,
         ChannelState::Playing, {0.0f, 0.0f, 0.0f}, 0.0f, {}},
        {"a refused start stays starting", Params(0), refusing, false, false, 2, ChannelState::Starting,
         {0.0f, 0.0f}, 0.0f, {}},
        {"a started sound reports when asked to", Params(0, true), twoSeconds, false, false, 1,
         ChannelState::Playing, {0.0f}, 0.0f, {Played(7, true)}},
        {"a refused start reports only when it starts", Params(0, true), refusing, false, false, 3,
         ChannelState::Playing, {0.0f, 0.0f, 0.0f}, 0.0f, {Played(7, true)}},
        {"a failed sound reports that it did not play", Params(0, true), failed, false, false, 1,
         ChannelState::Stopping, {}, 0.0f, {Played(7, false)}},
        {"a failed sound says nothing unless asked", Params(0), failed, false, false, 1, ChannelState::Stopping,
         {}, 0.0f, {}},
        {"a sound not loaded waits in Loading", Params(0), loading, false, false, 2, ChannelState::Loading, {},
         0.0f, {}},
        {"a loaded sound goes back to Starting", Params(0), loading, false, false, 3, ChannelState::Starting, {},
         0.0f, {}},
        {"and then starts", Params(0), loading, false, false, 4, ChannelState::Playing, {0.0f}, 0.0f, {}},
        {"a load that fails stops without a report", Params(0, true), loadFails, false, false, 3,
         ChannelState::Stopping, {}, 0.0f, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mCalls.clear();
        // Written for every row, so the shutdown of one row does not reach the next.
        mContext.mbShutDownTemporarily = row.shutDown;
        RecordingChannel& channel = Make(row.params, row.script);
        if (row.stopBeforeTick)
            channel.RequestStop();
        // The rows that reach Playing do so in their last tick, so no play time has been added to
        // the offset yet.
        for (int tick = 0; tick < row.ticks; ++tick)
            TickAfter(0.02);
        EXPECT_EQ(channel.GetState(), row.state);
        ExpectNear(ValuesOf(mCalls, "Start"), row.starts);
        EXPECT_FLOAT_EQ(channel.GetParams().mStartOffset, row.startOffset);
        // Taking the reports also empties the queue, so each row sees its own.
        EXPECT_EQ(TakeReports(mContext), row.reports);
    }
}

TEST_F(AudioThreadChannel, PlayingOneShotCountsItsPlayTimeUntilItEnds) {
    RecordingChannel& channel = MakePlaying(TwoSeconds());
    ASSERT_EQ(channel.GetState(), ChannelState::Playing);
    TickAfter(0.25);
    TickAfter(0.5);
    // The offset doubles as the play time: 0.25 and 0.5 add up to 0.75. The tick that started the
    // sound added nothing.
    EXPECT_NEAR(channel.GetParams().mStartOffset, 0.75f, 1e-5f);
    ExpectNear(ValuesOf(mCalls, "Update"), {0.25f, 0.5f});

    // The voice ends by itself: Stopping, then Finish and Stopped.
    channel.GetScript().playsOn = false;
    // This tick finds that the voice has ended, so its 0.1 s is not added.
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopping);
    EXPECT_NEAR(channel.GetParams().mStartOffset, 0.75f, 1e-5f) << "time after the end is not counted";
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopped);
    EXPECT_EQ(ValuesOf(mCalls, "Finish").size(), 1u);
    // Finish must run once, however often a stopped channel is still ticked.
    TickAfter(0.1);
    EXPECT_EQ(ValuesOf(mCalls, "Finish").size(), 1u) << "a stopped channel does nothing more";
}

TEST_F(AudioThreadChannel, StopRequestEndsPlayingOnlyOnceTheVoiceIsSilent) {
    RecordingChannel& channel = MakePlaying(TwoSeconds());
    // The request is just noted; the next tick acts on it, and the voice itself goes on sounding.
    channel.RequestStop();
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopping);
    // Still audible (a tail, a fade out): it waits.
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopping);
    EXPECT_TRUE(ValuesOf(mCalls, "Finish").empty());
    // Silences the voice, which is what the Stopping state has been waiting for; the next tick may
    // then finish.
    channel.Stop(false);
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopped);
    EXPECT_EQ(ValuesOf(mCalls, "Finish").size(), 1u);
}

// A kind that suspends itself in the middle of a tick (its middleware went
// away): the tick's own next step is not allowed from Suspended, so the
// channel stays there instead of being forced on.
TEST_F(AudioThreadChannel, StepNotAllowedFromWhereTheKindLeftItIsNotTaken) {
    // Both overrides run the recording version first, so the call is logged and its result kept,
    // and then suspend the channel while its Tick is still on the stack.
    struct SuspendsIn : RecordingChannel {
        SuspendsIn(AudioThreadContext& context, const char* when, const Script& script, std::vector<Call>* calls)
            : RecordingChannel(context, 1, Params(0), script, calls), mWhen(when) {}
        void BeginLoad() override {
            RecordingChannel::BeginLoad();
            // Compared as a string, because two equal literals need not have the same address.
            if (mWhen == std::string("load"))
                Suspend();
        }
        bool Start(float offset) override {
            const bool started = RecordingChannel::Start(offset);
            if (mWhen == std::string("start"))
                Suspend();
            // Still reports success, so the tick goes on to ask for Playing, the step that has to
            // be refused.
            return started;
        }
        const char* mWhen;
    };
    Script notLoaded;
    notLoaded.notLoadedTicks = 1;
    const struct {
        const char* when;
        Script script;
    } rows[] = {
        {"load", notLoaded},  // Starting would go to Loading
        {"start", Script{}},  // Starting would go to Playing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.when);
        Ptr<Channel> channel = new SuspendsIn(mContext, row.when, row.script, &mCalls);
        channel->Tick();
        // If the step were forced, the channel would be in Loading or Playing although its voice
        // was given up.
        EXPECT_EQ(channel->GetState(), ChannelState::Suspended);
    }
}

// ---- Fades -------------------------------------------------------------------

TEST_F(AudioThreadChannel, FadeOfZeroSecondsReachesItsTargetAfterOneTick) {
    RecordingChannel& channel = MakePlaying(Script{});
    channel.SetVolume(0.8f);
    // Setting the volume reaches the voice at once, without a tick.
    EXPECT_FLOAT_EQ(LastVolume(), 0.8f) << "without fades the volume passes unchanged";
    EXPECT_EQ(channel.FadeGain(), 1.0f);

    // A duration of 0 is raised to the shortest fade rather than applied on the spot, so the gain
    // changes with the next tick.
    const int32_t fade = channel.StartVolumeFade(-1, -6.0f, 0.0f);
    EXPECT_EQ(channel.FadeGain(), 1.0f) << "a new fade starts at 0 dB";
    TickAfter(0.02);
    // -6 dB is a gain of 10 to the power -6/20, or 0.5012; with the base volume of 0.8 the voice
    // gets about 0.401.
    EXPECT_NEAR(channel.FadeGain(), 0.5012f, 1e-4f);
    EXPECT_NEAR(LastVolume(), 0.8f * 0.5012f, 1e-4f);
    EXPECT_FLOAT_EQ(channel.GetParams().mVolume, 0.8f) << "the fade is not written into the base volume";

    // Restarting it from where it is: back to 0 dB over one second.
    EXPECT_EQ(channel.StartVolumeFade(fade, 0.0f, 1.0f), fade);
    // A restart begins at the level the fade has reached, here -6 dB. Beginning at 0 dB would make
    // the sound jump.
    EXPECT_NEAR(channel.GetFades().Find(fade)->mStartDb, -6.0f, 1e-5f);
    TickAfter(0.5);
    // Half way from -6 to 0 dB is -3 dB, a gain of about 0.708.
    EXPECT_NEAR(channel.FadeGain(), std::pow(10.0f, -3.0f / 20.0f), 1e-5f);
    EXPECT_NE(channel.StartVolumeFade(-1, 0.0f, 1.0f), fade) << "-1 always makes a new fade";
}

TEST_F(AudioThreadChannel, EveryUnfinishedFadeMovesEachTick) {
    RecordingChannel& channel = MakePlaying(Script{});
    const int32_t first = channel.StartVolumeFade(-1, -6.0f, 1.0f);
    const int32_t second = channel.StartVolumeFade(-1, -12.0f, 2.0f);
    const int32_t done = channel.StartVolumeFade(-1, -2.0f, 0.0f);
    // After this second the first fade is done at -6 dB, the second is half way at -6 dB and the
    // third is done at -2 dB.
    channel.AdvanceFades(1.0f);  // finishes `done` (and `first`)
    // Running again from -6 dB, it leaves one finished fade among two that move.
    channel.StartVolumeFade(first, 0.0f, 1.0f);
    mCalls.clear();

    TickAfter(0.5);
    // first: -6 -> 0 half way (-3); second: -12 over 2 s, now 1.5 s in (-9); done: -2.
    EXPECT_NEAR(channel.GetFades().Find(first)->GetCurrentDb(), -3.0f, 1e-4f);
    EXPECT_NEAR(channel.GetFades().Find(second)->GetCurrentDb(), -9.0f, 1e-4f);
    EXPECT_NEAR(channel.GetFades().Find(done)->GetCurrentDb(), -2.0f, 1e-4f);
    // The levels add up in dB: -3, -9 and -2 make -14, a gain of about 0.2.
    EXPECT_NEAR(LastVolume(), std::pow(10.0f, -14.0f / 20.0f), 1e-5f);

    // Fades never run past their end, and once all are done no volume is sent.
    TickAfter(5.0);
    // The same gain as before by the choice of numbers: the ends are 0, -12 and -2, again -14 in
    // sum.
    EXPECT_NEAR(channel.FadeGain(), std::pow(10.0f, -14.0f / 20.0f), 1e-5f);
    mCalls.clear();
    TickAfter(0.1);
    // A tick in which no fade moved must not send the volume again.
    EXPECT_TRUE(ValuesOf(mCalls, "ApplyVolume").empty());
}

TEST_F(AudioThreadChannel, SuspendedChannelKeepsFading) {
    Script script;
    script.looping = true;
    RecordingChannel& channel = MakePlaying(script);
    const int32_t fade = channel.StartVolumeFade(-1, -10.0f, 1.0f);
    channel.Suspend();
    // Half of a one-second fade to -10 dB passes during the suspension, so a resumed channel is at
    // the level it would have had anyway.
    TickAfter(0.5);
    EXPECT_EQ(channel.GetState(), ChannelState::Suspended);
    EXPECT_NEAR(channel.GetFades().Find(fade)->GetCurrentDb(), -5.0f, 1e-4f);
    // The log goes back to the start of the test, so this also shows that starting the channel and
    // starting a fade send no volume of their own.
    EXPECT_TRUE(ValuesOf(mCalls, "ApplyVolume").empty()) << "a suspended channel has no voice to set";
}

// The fades as a channel kept them in a map by id, for the equality check
// below: every fade moves, the sum in ascending id.
struct MapFades {
    // The map keeps ascending ids, which fixes the order in which the levels are summed.
    std::map<int32_t, VolumeFade> fades;

    // The id must already be in the map. The current level is read before any field is written,
    // because it is worked out from those same fields.
    void Start(int32_t id, float targetDb, float duration) {
        VolumeFade& fade = fades.at(id);
        fade.mStartDb = fade.GetCurrentDb();
        fade.mTargetDb = targetDb;
        fade.mDuration = duration <= Channel::kShortestFade ? Channel::kShortestFade : duration;
        fade.mElapsed = 0.0f;
    }
    // Returns whether a fade was still running, and the sum of the levels. A finished fade no
    // longer moves but still counts in the sum.
    bool Advance(float dt, float& sumDb) {
        bool moved = false;
        sumDb = 0.0f;
        for (auto& [id, fade] : fades) {
            if (!fade.IsFinished()) {
                // A negative step goes back, at most to 0. With a step that is not a number both
                // comparisons are false, so the elapsed time becomes NAN too; with the arguments
                // of max the other way round it would become 0.
                fade.mElapsed = std::min(std::max(fade.mElapsed + dt, 0.0f), fade.mDuration);
                moved = true;
            }
            sumDb += fade.GetCurrentDb();
        }
        return moved;
    }
    // Adds in the same ascending order as Advance. Float sums depend on their order, and the test
    // compares bits.
    float Gain() const {
        if (fades.empty())
            return 1.0f;
        float sumDb = 0.0f;
        for (const auto& [id, fade] : fades)
            sumDb += fade.GetCurrentDb();
        return std::pow(10.0f, sumDb / 20.0f);
    }
};

// Random starts, restarts and steps (short, long, negative, not a number)
// give the bits the map of fades gave, past the fades kept in the channel.
TEST_F(AudioThreadChannel, FadesGiveTheBitsOfTheMapOfFades) {
    // The seed is fixed, so a failing step comes back at the same place in the next run.
    std::mt19937 random(5u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t round = 0; round < 40; ++round) {
        RecordingChannel& channel = Make(Params(0), Script{});
        MapFades model;
        std::vector<int32_t> ids;
        // About 30 of 100 steps start a fade and 60 of 100 of those make a new one, which comes to
        // some 11 fades by the end of a round.
        for (int32_t step = 0; step < 60; ++step) {
            const float pick = unit(random);
            // With no fade yet there is nothing to advance or restart, so the first step has to
            // start one.
            if (pick < 0.3f || ids.empty()) {
                const float target = -40.0f * unit(random);
                const float duration = unit(random) < 0.2f ? 0.0f : 2.0f * unit(random);
                const bool bRestart = !ids.empty() && unit(random) < 0.4f;
                const int32_t asked = bRestart ? ids[size_t(random() % ids.size())] : -1;
                const int32_t id = channel.StartVolumeFade(asked, target, duration);
                if (!bRestart) {
                    // New ids must rise, since the comparison below walks the channel's fades
                    // beside a map sorted by id.
                    ASSERT_TRUE(ids.empty() || id > ids.back());
                    ids.push_back(id);
                    // The entry has to be there before the model's Start looks it up.
                    model.fades.emplace(id, VolumeFade{id});
                } else {
                    ASSERT_EQ(id, asked);
                }
                model.Start(id, target, duration);
            } else {
                // Most steps are up to 0.3 s; of the picks from 0.3 to 1, the last 0.1 is split
                // between a step of -0.1 and one that is not a number.
                const float dt = pick < 0.9f ? 0.3f * unit(random) : pick < 0.95f ? -0.1f : NAN;
                float sum = 0.0f, modelSum = 0.0f;
                ASSERT_EQ(channel.AdvanceFades(dt, &sum), model.Advance(dt, modelSum)) << "step " << step;
                // Compared as bits, because a NAN is not equal to itself and 0 equals -0.
                ASSERT_EQ(std::bit_cast<uint32_t>(sum), std::bit_cast<uint32_t>(modelSum)) << "step " << step;
            }
            ASSERT_EQ(std::bit_cast<uint32_t>(channel.FadeGain()), std::bit_cast<uint32_t>(model.Gain()));
            ASSERT_EQ(channel.GetFades().size(), model.fades.size());
            auto held = channel.GetFades().begin();
            for (const auto& [id, fade] : model.fades) {
                ASSERT_EQ(held->mId, id);
                // Compares whole objects, so it depends on VolumeFade having no padding; a member
                // that brought some would put unset bytes into the comparison.
                ASSERT_EQ(std::memcmp(&*held, &fade, sizeof(fade)), 0);
                ++held;
            }
        }
    }
}

// ---- Pause and heartbeat ------------------------------------------------------

// Channels ticked with the pass's step against twins that lap their own
// step clocks, through random fades, restarts between passes (which start a
// clock off the pass), suspensions and counter steps: the same calls, steps
// and fades, bit for bit.
TEST_F(AudioThreadChannel, ThePassStepIsTheStepOfEachChannelsOwnClock) {
    std::mt19937 random(11u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr int kPairs = 12;
    // Each channel has a log of its own, so twins can be compared call by call. Their ids differ
    // and are left out of the comparison.
    std::vector<Call> passCalls[kPairs], ownCalls[kPairs];
    std::vector<Ptr<Channel>> pass, own;
    for (int i = 0; i < kPairs; ++i) {
        // Every third pair has a sound of known length, the others the default script.
        const Script script = i % 3 == 0 ? TwoSeconds() : Script{};
        pass.push_back(new RecordingChannel(mContext, mContext.NewChannelId(), Params(0), script, &passCalls[i]));
        own.push_back(new RecordingChannel(mContext, mContext.NewChannelId(), Params(0), script, &ownCalls[i]));
    }
    PerformancePassClock clock;
    for (int step = 0; step < 300; ++step) {
        const float pick = unit(random);
        // One pass in ten comes without any time gone by, eight last up to 20 ms, and one stalls
        // for up to 1.5 s.
        PassSeconds(pick < 0.1f ? 0.0 : pick < 0.9f ? 0.02 * unit(random) : 1.5 * unit(random));
        for (int a = int(random() % 3); a > 0; --a) {
            const size_t i = random() % kPairs;
            const float target = -30.0f * unit(random);
            const float duration = 2.0f * unit(random);
            const bool bSuspend = unit(random) < 0.1f;
            // Both twins get the same action before the counter moves again, so a difference later
            // on can come only from how they are ticked.
            for (const Ptr<Channel>& c : {pass[i], own[i]}) {
                if (bSuspend)
                    c->Suspend();
                else
                    c->StartVolumeFade(-1, target, duration);
            }
            // Moves the counter between actions half of the time, so fades begin at moments that
            // are not those of a pass.
            if (unit(random) < 0.5f)
                PassSeconds(0.001 * unit(random));
        }
        // The counter is read once for the pass, and that reading serves all the channels.
        clock.Advance(PerformanceTimer::ReadCounter());
        for (int i = 0; i < kPairs; ++i) {
            pass[size_t(i)]->Tick(clock);
            // The twin gets the same moment but not the pass's step, so it has to work out its
            // step from its own last tick.
            own[size_t(i)]->Tick(clock.mNow);
        }
        for (int i = 0; i < kPairs; ++i) {
            SCOPED_TRACE(i);
            // The sizes come first, as the loop indexes both logs with one counter.
            ASSERT_EQ(passCalls[i].size(), ownCalls[i].size()) << "step " << step;
            for (size_t k = 0; k < passCalls[i].size(); ++k) {
                ASSERT_EQ(passCalls[i][k].name, ownCalls[i][k].name);
                ASSERT_EQ(std::bit_cast<uint32_t>(passCalls[i][k].value), std::bit_cast<uint32_t>(ownCalls[i][k].value))
                    << passCalls[i][k].name << " at step " << step;
            }
            ASSERT_EQ(pass[size_t(i)]->GetState(), own[size_t(i)]->GetState());
            ASSERT_EQ(pass[size_t(i)]->GetFades().size(), own[size_t(i)]->GetFades().size());
            auto twin = own[size_t(i)]->GetFades().begin();
            for (const VolumeFade& fade : pass[size_t(i)]->GetFades()) {
                ASSERT_EQ(std::bit_cast<uint32_t>(fade.mElapsed), std::bit_cast<uint32_t>(twin->mElapsed));
                ++twin;
            }
        }
    }
}

TEST_F(AudioThreadChannel, LostHeartbeatKeepsOneShotsPausedButNotLoops) {
    Script oneShot;
    oneShot.length = 10.0f;
    Script loop = oneShot;
    loop.looping = true;
    Ptr<Channel> shot = new RecordingChannel(mContext, 1, Params(0), oneShot, &mCalls);
    Ptr<Channel> looped = new RecordingChannel(mContext, 2, Params(0), loop, &mCalls);
    shot->Tick();
    looped->Tick();

    // The channels are not ticked during this time, so the 1.5 s are still open in their step
    // clocks when the pause begins.
    PassSeconds(1.5);
    // True means that the heartbeat state has changed in this check, not that a heartbeat is
    // there.
    ASSERT_TRUE(mContext.CheckHeartbeat());
    ASSERT_TRUE(mContext.IsHeartbeatLost());
    mCalls.clear();
    shot->SetPaused(false);
    looped->SetPaused(false);
    // Asking for no pause still gives 1 for the one-shot: what the voice gets is the request
    // combined with the lost heartbeat. The loop goes by the request alone.
    EXPECT_EQ(ValuesOf(mCalls, "ApplyPaused"), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_TRUE(shot->IsEffectivelyPaused());
    EXPECT_FALSE(looped->IsEffectivelyPaused());

    // While paused the one-shot does not count play time.
    const float offset = shot->GetParams().mStartOffset;
    PassSeconds(0.5);
    // This tick covers both the 1.5 s and the 0.5 s. It adds nothing to the play time, but it must
    // move the step clock on.
    shot->Tick();
    EXPECT_FLOAT_EQ(shot->GetParams().mStartOffset, offset);

    // Heartbeats resume: refreshing unpauses it, and play time counts again
    // from there, not from before the pause.
    mCalls.clear();
    mContext.GetHeartbeatWatch().Beat(mContext.Now());
    EXPECT_TRUE(mContext.CheckHeartbeat());
    // These channels are not in the context's pass, which would refresh them on such a change, so
    // the test does it.
    shot->RefreshPaused();
    EXPECT_EQ(ValuesOf(mCalls, "ApplyPaused"), (std::vector<float>{0.0f}));
    PassSeconds(0.25);
    shot->Tick();
    // Exactly the 0.25 s since the pause ended; a clock left standing at the start of the pause
    // would add that time as well.
    EXPECT_NEAR(shot->GetParams().mStartOffset, offset + 0.25f, 1e-5f);

    // A requested pause holds whatever the heartbeat does.
    mCalls.clear();
    looped->SetPaused(true);
    EXPECT_EQ(ValuesOf(mCalls, "ApplyPaused"), (std::vector<float>{1.0f}));
    EXPECT_TRUE(looped->IsEffectivelyPaused());
}

// ---- Suspension ------------------------------------------------------------------

TEST_F(AudioThreadChannel, SuspendedOneShotResumesWhereItWas) {
    Script script = TwoSeconds();
    script.position = 0.7f;
    RecordingChannel& channel = MakePlaying(script);
    // Counts 0.1 s of play time, a value the suspension has to replace by the voice's own
    // position.
    TickAfter(0.1);

    mContext.mbShutDownTemporarily = true;
    // The position must be asked for while there is still a voice to give it; the 0.7 then
    // replaces the counted 0.1.
    channel.Suspend();
    EXPECT_EQ(channel.GetState(), ChannelState::Suspended);
    EXPECT_TRUE(channel.IsSuspended());
    EXPECT_FALSE(channel.HasVoice());
    EXPECT_FLOAT_EQ(channel.GetParams().mStartOffset, 0.7f) << "read before the voice went";
    TickAfter(0.5);
    EXPECT_EQ(channel.GetState(), ChannelState::Suspended) << "held while suspended";

    // Cleared before the channel gets to start again, since a one-shot that starts during a
    // temporary shutdown is stopped instead.
    mContext.mbShutDownTemporarily = false;
    channel.Resume();
    // The first tick after the resume goes to Starting, and the voice starts in the second.
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Starting);
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Playing);
    // The first value is the original start, the second the restart at the position kept.
    ExpectNear(ValuesOf(mCalls, "Start"), {0.0f, 0.7f});
}

TEST_F(AudioThreadChannel, SuspensionKeepsRequestedOffsetOfSoundNotYetPlaying) {
    struct Row {
        const char* name;
        bool looping;
        int ticksBefore;
        std::vector<float> starts;
    };
    const Row rows[] = {
        // Created: the requested offset is still to come.
        {"a one-shot not yet ticked", false, 0, {1.25f}},
        // A looping sound's position is not its offset: the one asked for stays.
        {"a playing loop", true, 1, {1.25f, 1.25f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mCalls.clear();
        Script script = TwoSeconds();
        script.position = 0.4f;
        script.looping = row.looping;
        ChannelParams params = Params(1.25f);
        // The loop has to be marked in the parameters as well as in the script.
        params.mLooping = row.looping;
        RecordingChannel& channel = Make(params, script);
        for (int tick = 0; tick < row.ticksBefore; ++tick)
            TickAfter(0.1);
        channel.Suspend();
        // Neither row takes over the voice's 0.4 s: the one-shot has no voice yet, and for the
        // loop the asked offset counts.
        EXPECT_FLOAT_EQ(channel.GetParams().mStartOffset, 1.25f);
        channel.Resume();
        TickAfter(0.1);
        TickAfter(0.1);
        // The loop shows 1.25 twice, for its first start and its restart; the one-shot was
        // suspended before it ever started, so it shows one.
        ExpectNear(ValuesOf(mCalls, "Start"), row.starts);
    }
}

TEST_F(AudioThreadChannel, StopRequestedWhileSuspendedStopsWithoutRestarting) {
    RecordingChannel& channel = MakePlaying(TwoSeconds());
    channel.Suspend();
    channel.RequestStop();
    // No Resume is needed: a stop request takes the channel out of Suspended straight to Stopping.
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopping);
    // There is no voice left to wait for, so the second tick finishes.
    TickAfter(0.1);
    EXPECT_EQ(channel.GetState(), ChannelState::Stopped);
    // The one start is that of MakePlaying.
    EXPECT_EQ(ValuesOf(mCalls, "Start").size(), 1u);
}

TEST_F(AudioThreadChannel, StoppingChannelIsNotRevivedBySuspension) {
    RecordingChannel& channel = MakePlaying(TwoSeconds());
    channel.RequestStop();
    TickAfter(0.1);
    ASSERT_EQ(channel.GetState(), ChannelState::Stopping);
    // Suspending still releases the voice, but the state stays. Were it to become Suspended, a
    // later resume would start a sound that had been asked to stop.
    channel.Suspend();
    EXPECT_EQ(ValuesOf(mCalls, "ReleaseForSuspend").size(), 1u) << "its voice goes with the middleware";
    EXPECT_EQ(channel.GetState(), ChannelState::Stopping);
    EXPECT_FALSE(channel.IsSuspended());
    TickAfter(0.1);
    // Without the release the channel would wait on in Stopping, because this voice does not fall
    // silent by itself.
    EXPECT_EQ(channel.GetState(), ChannelState::Stopped);
}

// ---- Position ------------------------------------------------------------------

TEST_F(AudioThreadChannel, PositionGoesThroughTheListenersPlayerOrigin) {
    // The listener stands at 0 and its distance position, the player, at 7 on the same axis, so
    // the two ways of measuring give different numbers for a sound at 10.
    AudioThreadContext::Listener listener;
    listener.mPosition = Vector3(0, 0, 0);
    listener.mbUseDistancePosition = true;
    listener.mDistancePosition = Vector3(7, 0, 0);
    mContext.SetListener(listener);
    const struct {
        bool ignores;
        float x;
    } rows[] = {
        // 10 away from the listener, 3 from the player: heard 3 away.
        {false, 3.0f},
        {true, 10.0f},
    };
    for (const auto& row : rows) {
        mCalls.clear();
        Script script;
        script.ignoresPlayerOrigin = row.ignores;
        RecordingChannel& channel = Make(Params(0), script);
        // The converted position goes to the voice at once, without a tick.
        channel.SetPosition(Vector3(10, 0, 0));
        ExpectNear(ValuesOf(mCalls, "Set3DPosition"), {row.x});
        listener.mDistancePosition = Vector3(9, 0, 0);
        mContext.SetListener(listener);
        // A new listener alone sends nothing to this channel. The refresh works the position out
        // again: 10 less 9 gives 1, while a kind that ignores the player's origin stays at 10.
        channel.RefreshPosition();
        EXPECT_NEAR(ValuesOf(mCalls, "Set3DPosition").back(), row.ignores ? 10.0f : 1.0f, 1e-5f);
        // Puts the player back at 7 for the next row.
        listener.mDistancePosition = Vector3(7, 0, 0);
        mContext.SetListener(listener);
        // The parameters keep the position as it was given. Storing the converted one would
        // subtract the player's position again on each refresh.
        EXPECT_EQ(channel.GetParams().mPosition, Vector3(10, 0, 0));
    }
}

} // namespace
