// The audio thread's sound cache over the middleware stand-in: one open per
// sound however many hold it, when sounds are let go, failed opens, purge
// and reload, and what memory pressure frees.

#include "LowLevelChannelTestSupport.h"

#include "GameEngine/audio/FmodMemoryBridge.h"

#include <optional>
#include <string>
#include <vector>

namespace LowLevelTest {
namespace {

using Form = SoundResourceCache::Form;

// 480 samples at 48000 a second make 10 ms, short enough that these sounds weigh next to nothing
// against the cache budget.
WavParts Tiny() {
    WavParts parts;
    parts.rate = 48000;
    parts.samples = Noise(480, 3);
    return parts;
}

class SoundResourceCacheTest : public LowLevelChannelFixture {
protected:
    // Asks the context on each call, so a test that restarts in the middle does not hold on to an
    // earlier cache.
    SoundResourceCache& Cache() { return mContext->GetSoundCache(); }

    // Opens move forward with the middleware's update, so a requested sound becomes ready in here
    // and not in RequestLoad. A failed assertion leaves this helper but not the test that called
    // it.
    void Update(int times = 3) {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(mSystem->update(), FMOD_OK);
    }
};

TEST_F(SoundResourceCacheTest, HoldersShareOneOpenAndTheLastOneDecidesTheUnload) {
    const SoundCacheKey key = Serve("shared", Tiny());
    // Each request counts as a holder, so the two calls need two releases, although the second one
    // opens nothing.
    Cache().RequestLoad(key, Form::Sample);
    Cache().RequestLoad(key, Form::Sample);
    EXPECT_EQ(Cache().GetSound(key), nullptr);  // still opening
    EXPECT_FALSE(Cache().HasFailed(key));
    Update();
    FMOD::Sound* sound = Cache().GetSound(key);
    ASSERT_NE(sound, nullptr);
    const auto opens = AudioStandIn::CallsOf("System::createSound");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0], "System::createSound " + FileNameOf(key) + " 0xa01020a");  // non-blocking looping 2D sample

    // The unload flag has no effect while another holder is left; the flag of the last release
    // decides.
    Cache().Release(key, true);  // another holder remains
    Cache().Release(key, false);
    EXPECT_EQ(CallCount("Sound::release"), 0u);
    EXPECT_EQ(Cache().GetSound(key), sound);  // kept for the next request

    // The sound was kept without a holder, so this request takes it up again and the count of
    // opens stays at one.
    Cache().RequestLoad(key, Form::Sample);
    EXPECT_EQ(CallCount("System::createSound"), 1u);
    Cache().Release(key, true);
    EXPECT_EQ(CallCount("Sound::release"), 1u);
    EXPECT_EQ(Cache().GetSound(key), nullptr);
    // The entry is gone altogether. The unloaded state is for entries that lost their sound while
    // somebody still held them, as after a purge.
    EXPECT_FALSE(Cache().IsUnloaded(key));

    // Streams open with the stream bit; the event flag is part of the key.
    Cache().RequestLoad(SoundCacheKey{key.mName, key.mLocation, true}, Form::Stream);
    // The recorded calls include the first open, so the stream is the second one. The file name is
    // the same for both keys, because the event flag does not enter into it.
    const auto streams = AudioStandIn::CallsOf("System::createSound");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1], "System::createSound " + FileNameOf(key) + " 0xa01008a");
}

TEST_F(SoundResourceCacheTest, FailedOpensAreReportedAndTriedAgainOnlyOnceNobodyHoldsThem) {
    // Built by hand and not with Serve, so no file stands behind the key.
    const SoundCacheKey missing{Symbol("missing"), Symbol("sounds"), false};
    Cache().RequestLoad(missing, Form::Sample);
    Update();
    EXPECT_TRUE(Cache().HasFailed(missing));
    EXPECT_EQ(Cache().GetSound(missing), nullptr);
    // Adds a second reference to the failed entry, which is why two releases follow before it is
    // forgotten.
    Cache().RequestLoad(missing, Form::Sample);  // still held: no second open
    EXPECT_EQ(CallCount("System::createSound"), 1u);
    Cache().Release(missing, false);
    Cache().Release(missing, false);
    // A failed entry goes with its last holder even though the release did not ask for an unload;
    // a loaded sound would have been kept. This lets the next request try the file again.
    EXPECT_FALSE(Cache().HasFailed(missing));  // forgotten

    ServedFiles::Get().Add(FileNameOf(missing), MakeWav(Tiny()));
    Cache().RequestLoad(missing, Form::Sample);
    Update();
    EXPECT_NE(Cache().GetSound(missing), nullptr);

    // A refused createSound fails at once.
    const SoundCacheKey refused = Serve("refused", Tiny());
    // The refusal comes from the call itself and not from a later callback, so the failure must
    // show without an update in between.
    AudioStandIn::InjectResult("System::createSound", FMOD_ERR_MEMORY);
    Cache().RequestLoad(refused, Form::Sample);
    EXPECT_TRUE(Cache().HasFailed(refused));
    EXPECT_FALSE(Cache().IsUnloaded(refused));
}

TEST_F(SoundResourceCacheTest, PurgeUnloadsHeldSoundsAndReloadOpensThemAgain) {
    const SoundCacheKey held = Serve("held", Tiny());
    const SoundCacheKey unused = Serve("unused", Tiny());
    Cache().RequestLoad(held, Form::Sample);
    Cache().RequestLoad(unused, Form::Sample);
    Update();
    // Leaves this sound loaded with no holder, so the purge meets one entry of each sort.
    Cache().Release(unused, false);

    Cache().Purge();
    EXPECT_EQ(CallCount("Sound::release"), 2u);
    // The held entry outlives its sound, so that its holder can have it opened again by Reload;
    // the one without a holder is dropped whole.
    EXPECT_TRUE(Cache().IsUnloaded(held));
    EXPECT_FALSE(Cache().IsUnloaded(unused));  // gone altogether
    EXPECT_EQ(Cache().GetSound(held), nullptr);

    Cache().Reload(unused);  // nothing to reload
    Cache().Reload(held);
    Cache().Reload(held);  // already opening
    // Two opens from the start and one from the reload. The unknown key and the repeated call add
    // none.
    EXPECT_EQ(CallCount("System::createSound"), 3u);
    Update();
    EXPECT_NE(Cache().GetSound(held), nullptr);
    EXPECT_FALSE(Cache().IsUnloaded(held));
}

TEST_F(SoundResourceCacheTest, PreloadsHoldNothingAndUnloadWaitsForTheLastHolder) {
    const SoundCacheKey preloaded = Serve("preloaded", Tiny());
    Cache().Preload(preloaded, Form::Sample);
    Cache().Preload(preloaded, Form::Sample);
    Update();
    ASSERT_NE(Cache().GetSound(preloaded), nullptr);
    EXPECT_EQ(CallCount("System::createSound"), 1u);
    // Even with the unload flag set, a release without a matching request must neither unload the
    // sound nor upset the count.
    Cache().Release(preloaded, true);  // no reference to drop
    EXPECT_NE(Cache().GetSound(preloaded), nullptr);
    Cache().Unload(preloaded);  // nobody holds it: now
    EXPECT_EQ(CallCount("Sound::release"), 1u);
    EXPECT_EQ(Cache().GetSound(preloaded), nullptr);

    const SoundCacheKey held = Serve("held", Tiny());
    Cache().RequestLoad(held, Form::Sample);
    Update();
    // With a holder left the unload is remembered. The release below passes false, which would
    // normally keep the sound, yet it is let go because of this call.
    Cache().Unload(held);
    EXPECT_NE(Cache().GetSound(held), nullptr);  // still held
    Cache().Release(held, false);
    EXPECT_EQ(CallCount("Sound::release"), 2u);

    // A request after the unload takes it back.
    Cache().RequestLoad(held, Form::Sample);
    Update();
    Cache().Unload(held);
    // The new request cancels the pending unload and makes a second holder. After both releases
    // the sound stays loaded and the release count remains 2.
    Cache().RequestLoad(held, Form::Sample);
    Cache().Release(held, false);
    Cache().Release(held, false);
    EXPECT_EQ(CallCount("Sound::release"), 2u);
    EXPECT_NE(Cache().GetSound(held), nullptr);
}

TEST_F(SoundResourceCacheTest, MemoryPressureFreesOnlyUnheldSoundsAndClearsTheFlag) {
    const SoundCacheKey held = Serve("held", Tiny());
    const SoundCacheKey older = Serve("older", Tiny());
    const SoundCacheKey newer = Serve("newer", Tiny());
    for (const SoundCacheKey& key : {held, older, newer})
        Cache().RequestLoad(key, Form::Sample);
    Update();
    Cache().Release(older, false);
    Cache().Release(newer, false);

    // Lack of a holder is not reason enough to free a sound; without memory pressure both released
    // sounds stay.
    Cache().Housekeeping();  // far below the budget: nothing goes
    EXPECT_EQ(CallCount("Sound::release"), 0u);

    // Raises the flag directly, so the housekeeping acts although hardly any memory is in use.
    SetFmodOutOfMemory();
    mContext->Tick();  // the tick runs the housekeeping
    EXPECT_FALSE(IsFmodOutOfMemory());
    EXPECT_EQ(CallCount("Sound::release"), 2u);
    EXPECT_NE(Cache().GetSound(held), nullptr);
    EXPECT_EQ(Cache().GetSound(older), nullptr);
    EXPECT_EQ(Cache().GetSound(newer), nullptr);
}

// ---- the open callback, preloads and their expiry ------------------------

using State = SoundResourceCache::State;
using Kind = SoundResourceCache::Kind;

// At 8000 samples a second a millisecond is 8 samples, so any whole number of milliseconds is met
// exactly: 1250 gives 10000 samples, or 1.25 s.
WavParts Lasting(uint32_t milliseconds) {
    WavParts parts;
    parts.rate = 8000;
    parts.samples.assign(size_t(milliseconds) * 8, 0);
    return parts;
}

// The open callback runs on the middleware's loader thread; the audio
// thread reads what it published (this test also runs under TSan).
class SoundResourceCacheThreads : public SoundResourceCacheTest {};

TEST_F(SoundResourceCacheThreads, OpenCallbackPublishesReadyOrFailedFromItsOwnThread) {
    const SoundCacheKey present = Serve("present", Tiny());
    const SoundCacheKey missing{Symbol("missing"), Symbol("sounds"), false};
    // Keeps the opens pending until one update has run, which makes the loading state visible
    // below.
    AudioStandIn::SetOpenDelay(mSystem, 1);
    Cache().AcquireSound(present, Kind::kSampleHeld, false, 0.0f, -1.0f, -1);
    Cache().AcquireSound(missing, Kind::kSampleHeld, false, 0.0f, -1.0f, -1);
    EXPECT_EQ(Cache().GetState(present), State::kLoading);
    EXPECT_EQ(Cache().SoundOf(present, false), nullptr);
    const auto opens = AudioStandIn::CallsOf("System::createSound");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0], "System::createSound " + FileNameOf(present) + " 0xa01020a");
    Update(1);
    EXPECT_EQ(Cache().GetState(present), State::kReady);
    EXPECT_EQ(Cache().GetState(missing), State::kFailed);
    FMOD::Sound* sound = Cache().SoundOf(present, true);
    ASSERT_NE(sound, nullptr);
    // This kind counts twice, once for the holder and once for the preload tracking.
    EXPECT_EQ(Cache().GetReferences(present), 2);
    unsigned int frames = 0;
    EXPECT_EQ(sound->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(frames, 480u);

    // A refused open fails at once, so a query waiting on it is answered.
    const SoundCacheKey refused = Serve("refused", Tiny());
    AudioStandIn::InjectResult("System::createSound", FMOD_ERR_MEMORY);
    Cache().AcquireSound(refused, Kind::kSample, false, 0.0f, -1.0f, -1);
    EXPECT_EQ(Cache().GetState(refused), State::kFailed);
    // A failed open answers with length 0 and not with an empty optional, which would mean to go
    // on waiting.
    EXPECT_EQ(Cache().PollLength(refused), std::optional<float>(0.0f));
}

TEST_F(SoundResourceCacheTest, LengthQueriesAnswerOnceTheOpenEnded) {
    const SoundCacheKey present = Serve("present", Lasting(1250));
    const SoundCacheKey missing{Symbol("missing"), Symbol("sounds"), false};
    // No entry and an open still under way both give an empty optional; a caller that never
    // requested the sound would therefore poll for ever.
    EXPECT_EQ(Cache().PollLength(present), std::nullopt) << "no entry";
    Cache().RequestLoad(present, Form::Stream);
    Cache().RequestLoad(missing, Form::Sample);
    EXPECT_EQ(Cache().PollLength(present), std::nullopt) << "still opening";
    EXPECT_EQ(Cache().PollLength(missing), std::nullopt);
    Update();
    EXPECT_EQ(Cache().PollLength(missing), std::optional<float>(0.0f));
    const std::optional<float> seconds = Cache().PollLength(present);
    ASSERT_TRUE(seconds);
    EXPECT_FLOAT_EQ(*seconds, 1.25f);
}

TEST_F(SoundResourceCacheTest, ReleasingWhileOpeningWaitsOnTheReleaseList) {
    const SoundCacheKey key = Serve("slow", Tiny());
    // Three updates have to pass before an open ends, which leaves room to release the sound in
    // between.
    AudioStandIn::SetOpenDelay(mSystem, 3);
    Cache().RequestLoad(key, Form::Sample);
    Cache().Release(key, true);
    EXPECT_EQ(Cache().GetState(key), State::kReleasePending);
    EXPECT_TRUE(Cache().IsOnReleaseList(key));
    EXPECT_EQ(CallCount("Sound::release"), 0u) << "never released while opening";
    // The pass must leave the entry on the list, because its open has not ended yet.
    Cache().UpkeepPass();
    EXPECT_TRUE(Cache().IsOnReleaseList(key));

    // Taken back before the open ended: it finishes as a ready sound.
    Cache().RequestLoad(key, Form::Sample);
    EXPECT_FALSE(Cache().IsOnReleaseList(key));
    Update(3);
    EXPECT_NE(Cache().GetSound(key), nullptr);

    // Let go again while another open is under way: released by the upkeep
    // pass after the open ended, and gone from the map.
    const SoundCacheKey other = Serve("other", Tiny());
    Cache().RequestLoad(other, Form::Sample);
    Cache().Release(other, true);
    Update(3);
    // The end of the open does not release anything by itself; the entry waits for the next upkeep
    // pass.
    EXPECT_EQ(Cache().GetState(other), State::kReleasePending);
    Cache().UpkeepPass();
    EXPECT_EQ(Cache().GetState(other), State::kNone);
    EXPECT_FALSE(Cache().IsOnReleaseList(other));
    // One release, for "other"; "slow" was taken back and is still loaded.
    EXPECT_EQ(CallCount("Sound::release"), 1u);

    // Still opening when the revived entry's open ended while it waited.
    const SoundCacheKey late = Serve("late", Tiny());
    Cache().RequestLoad(late, Form::Sample);
    Cache().Release(late, true);
    Update(3);
    Cache().RequestLoad(late, Form::Sample);
    // The open ended while the entry waited for its release, so the new request finds the result
    // already there and is ready without a further update.
    EXPECT_EQ(Cache().GetState(late), State::kReady);
}

TEST_F(SoundResourceCacheTest, PreloadsExpireByTimeOrTwoSceneGenerationsOn) {
    // A preload stays while the clock is not past keepUntil and fewer than two generations have
    // gone by; failing either one ends it. A negative keepUntil means no expiry, whereas 0 is a
    // real time: at clock 0 it is still kept.
    const struct {
        const char* name;
        float keepUntil;
        float clock;
        int32_t generationsOn;
        bool kept;
    } cases[] = {
        {"no expiry, same generation", -1.0f, 100.0f, 0, true},
        {"no expiry, one generation on", -1.0f, 100.0f, 1, true},
        {"no expiry, two generations on", -1.0f, 100.0f, 2, false},
        {"before its time", 5.0f, 4.5f, 0, true},
        {"at its time", 5.0f, 5.0f, 0, true},
        {"past its time", 5.0f, 5.5f, 0, false},
        {"kept until 0, at 0", 0.0f, 0.0f, 0, true},
        {"in time, two generations on", 50.0f, 1.0f, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a new cache and new call counts, so the number of releases below
        // belongs to this case alone.
        Restart();
        float clock = 0.0f;
        // The clock is captured by reference, so assigning to the variable later moves the cache's
        // time.
        Cache().SetClock([&clock] { return clock; });
        Cache().SetSceneGeneration(7);
        const SoundCacheKey key = Serve("kept", Tiny());
        Cache().AcquireSound(key, Kind::kSample, false, 1.0f, c.keepUntil, 7);
        Update();
        ASSERT_EQ(Cache().GetReferences(key), 1) << "the tracking's reference";
        clock = c.clock;
        // The preload was made in generation 7, so two generations on is 9.
        Cache().SetSceneGeneration(7 + c.generationsOn);
        Cache().UpkeepPass();
        // The tracking holds the single reference, so when it expires the sound is released in the
        // same pass.
        EXPECT_EQ(Cache().GetTracking(key).has_value(), c.kept);
        EXPECT_EQ(Cache().GetSound(key) != nullptr, c.kept);
        EXPECT_EQ(CallCount("Sound::release"), c.kept ? 0u : 1u);
    }
}

TEST_F(SoundResourceCacheTest, TwoPreloadsOfOneSoundKeepOneRecord) {
    const SoundCacheKey key = Serve("twice", Tiny());
    Cache().SetClock([] { return 0.0f; });
    // The steps build on each other and their order matters: the 30 expected after the second step
    // was set by the first, because the larger of 30 and 10 is kept.
    const struct {
        float priority;
        float keepUntil;
        int32_t generation;
        SoundResourceCache::Tracking after;
    } steps[] = {
        {5.0f, 30.0f, 2, {5.0f, 30.0f, 2}},
        {1.0f, 10.0f, 3, {1.0f, 30.0f, 3}},   // the later priority and generation, the larger time
        {9.0f, 40.0f, 3, {9.0f, 40.0f, 3}},
        {2.0f, -1.0f, 4, {2.0f, 40.0f, 4}},   // "no expiry" is not the larger time
    };
    for (const auto& step : steps) {
        Cache().AcquireSound(key, Kind::kSample, false, step.priority, step.keepUntil, step.generation);
        Update(1);
        const auto tracking = Cache().GetTracking(key);
        ASSERT_TRUE(tracking);
        EXPECT_EQ(tracking->mPriority, step.after.mPriority);
        EXPECT_EQ(tracking->mKeepUntil, step.after.mKeepUntil);
        EXPECT_EQ(tracking->mGeneration, step.after.mGeneration);
        EXPECT_EQ(Cache().GetReferences(key), 1) << "one record, one reference";
    }
    EXPECT_EQ(CallCount("System::createSound"), 1u);
}

TEST_F(SoundResourceCacheTest, MemoryPressureDropsThePreloadsWithoutExpiry) {
    // Exactly 77 MiB.
    EXPECT_EQ(GetCacheBudget(), 80740352u);
    // Time stands still at 0, so the preload kept until 60 cannot expire and memory pressure is
    // the one thing that could remove it.
    Cache().SetClock([] { return 0.0f; });
    const SoundCacheKey unbounded = Serve("unbounded", Tiny());
    const SoundCacheKey timed = Serve("timed", Tiny());
    const SoundCacheKey both = Serve("both", Tiny());
    Cache().AcquireSound(unbounded, Kind::kSample, false, 0.0f, -1.0f, 0);
    Cache().AcquireSound(timed, Kind::kSample, false, 0.0f, 60.0f, 0);
    Cache().AcquireSound(both, Kind::kSampleHeld, false, 0.0f, -1.0f, 0);  // a channel holds it too
    Update();
    Cache().UpkeepPass();
    EXPECT_TRUE(Cache().GetTracking(unbounded)) << "no pressure yet";

    SetFmodOutOfMemory();
    Cache().UpkeepPass();
    EXPECT_FALSE(IsFmodOutOfMemory());
    EXPECT_FALSE(Cache().GetTracking(unbounded));
    EXPECT_EQ(Cache().GetSound(unbounded), nullptr);
    EXPECT_TRUE(Cache().GetTracking(timed));
    EXPECT_NE(Cache().GetSound(timed), nullptr);
    // The tracking goes with its reference, from two down to one, and the remaining holder keeps
    // the sound loaded.
    EXPECT_FALSE(Cache().GetTracking(both));
    EXPECT_NE(Cache().GetSound(both), nullptr) << "still held";
    EXPECT_EQ(Cache().GetReferences(both), 1);
}

// A held sound whose samples alone pass the budget: the middleware's own
// count, not the flag, makes the pass drop the preloads without expiry.
// Some 80 MB of samples: kept out of the ThreadSanitizer run.
class SoundResourceCacheBudget : public SoundResourceCacheTest {};

TEST_F(SoundResourceCacheBudget, AllocationPastTheBudgetDropsThePreloadsWithoutExpiry) {
    Cache().SetClock([] { return 0.0f; });
    WavParts huge;
    huge.rate = 48000;
    // At two bytes a sample, half the budget fills it exactly; the extra 48000 samples put it
    // 96000 bytes over.
    huge.samples.assign(GetCacheBudget() / 2 + 48000, 0);
    const SoundCacheKey big = Serve("big", huge);
    const SoundCacheKey unbounded = Serve("unbounded", Tiny());
    const SoundCacheKey timed = Serve("timed", Tiny());
    Cache().AcquireSound(unbounded, Kind::kSample, false, 0.0f, -1.0f, 0);
    Cache().AcquireSound(timed, Kind::kSample, false, 0.0f, 60.0f, 0);
    Update();
    Cache().UpkeepPass();
    // Shows that the small sounds alone cause no pressure, so what happens after the big one is
    // loaded is due to its size.
    ASSERT_TRUE(Cache().GetTracking(unbounded));

    Cache().RequestLoad(big, Form::Sample);
    Update();
    ASSERT_NE(Cache().GetSound(big), nullptr);
    int current = 0;
    ASSERT_EQ(FMOD_Memory_GetStats(&current, nullptr), FMOD_OK);
    // Both conditions are checked before the pass: the allocation is over the budget and the flag
    // is not set, so the count alone must trigger the cleanup.
    ASSERT_GT(uint32_t(current), GetCacheBudget());
    EXPECT_FALSE(IsFmodOutOfMemory());
    Cache().UpkeepPass();
    EXPECT_FALSE(Cache().GetTracking(unbounded));
    EXPECT_EQ(Cache().GetSound(unbounded), nullptr);
    EXPECT_TRUE(Cache().GetTracking(timed));
    EXPECT_NE(Cache().GetSound(big), nullptr) << "held";
}

// A sound preload probes the file for its length; from ten seconds on the
// sound is streamed. The wait is over once the queue is empty, although
// the sound is still opening.
TEST_F(SoundResourceCacheTest, SoundPreloadsStreamLongFilesAndEmptyTheQueue) {
    // The limit is inclusive: 10000 ms is 80000 samples at 8000 a second, exactly ten seconds, and
    // is streamed, while 9999 ms is still loaded as a sample.
    const struct {
        uint32_t milliseconds;
        const char* mode;
    } cases[] = {{9999, "0xa01020a"}, {10000, "0xa01008a"}, {12000, "0xa01008a"}, {40, "0xa01020a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        Restart();
        Cache().SetClock([] { return 0.0f; });
        const SoundCacheKey key = Serve("long", Lasting(c.milliseconds));
        Cache().QueueSoundPreload(key, 1.0f, -1.0f, 0);
        EXPECT_FALSE(Cache().ArePreloadsDone());
        // A pass starts the next step of the preload and the update lets the open it started come
        // to an end. The bound of 8 turns a queue that never empties into a failed assertion and
        // not a hang.
        for (int i = 0; i < 8 && !Cache().ArePreloadsDone(); ++i) {
            Cache().UpkeepPass();
            Update(1);
        }
        ASSERT_TRUE(Cache().ArePreloadsDone());
        const auto opens = AudioStandIn::CallsOf("System::createSound");
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[0], "System::createSound " + FileNameOf(key) + " 0x12080") << "the probe";
        EXPECT_EQ(opens[1], "System::createSound " + FileNameOf(key) + " " + c.mode);
        EXPECT_TRUE(Cache().GetTracking(key));
        // The tracking's reference; the probe leaves none behind.
        EXPECT_EQ(Cache().GetReferences(key), 1);
    }

    // A file that is not there ends its record without a load.
    Restart();
    Cache().QueueSoundPreload({Symbol("absent"), Symbol("sounds"), false}, 0.0f, -1.0f, 0);
    for (int i = 0; i < 4; ++i) {
        Cache().UpkeepPass();
        Update(1);
    }
    EXPECT_TRUE(Cache().ArePreloadsDone());
    // The probe is the one open; its failure ends the preload.
    EXPECT_EQ(CallCount("System::createSound"), 1u);
}

// At most ten preloads advance per pass, lowest priority first.
TEST_F(SoundResourceCacheTest, PreloadsAdvanceTenAPassByPriority) {
    std::vector<SoundCacheKey> keys;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i);
        keys.push_back(Serve(name.c_str(), Tiny()));
        // Priorities run against the order of queueing: keys[0] gets 12 and keys[11] gets 1. The
        // first pass therefore probes keys[11] down to keys[2] and leaves keys[1] and keys[0]
        // waiting.
        Cache().QueueSoundPreload(keys.back(), float(12 - i), -1.0f, 0);
    }
    Cache().UpkeepPass();
    const auto probes = AudioStandIn::CallsOf("System::createSound");
    ASSERT_EQ(probes.size(), 10u);
    EXPECT_EQ(probes[0], "System::createSound " + FileNameOf(keys[11]) + " 0x12080");
    // The blank after the name marks its end, so a longer file name that begins the same way does
    // not count as a match.
    for (const std::string& probe : probes)
        EXPECT_EQ(probe.find(FileNameOf(keys[0]) + " "), std::string::npos) << "the highest priority waits";
}

TEST_F(SoundResourceCacheTest, ForgettingAllSoundsStopsTheirChannelsAndWaitsForOpens) {
    const SoundCacheKey playing = Serve("playing", Tiny());
    const SoundCacheKey opening = Serve("opening", Tiny());
    Cache().RequestLoad(playing, Form::Sample);
    Update();
    FMOD::Channel* channel = nullptr;
    // Played straight through the middleware, so the cache was not told of this channel and still
    // has to stop it.
    ASSERT_EQ(mSystem->playSound(Cache().GetSound(playing), nullptr, false, &channel), FMOD_OK);
    // Set after the first sound is ready, so that the second alone is caught in the middle of its
    // open.
    AudioStandIn::SetOpenDelay(mSystem, 4);
    Cache().RequestLoad(opening, Form::Sample);

    // The test runs no update of its own after this, so the call itself has to see the pending
    // open through to its end before it returns.
    Cache().ForgetAllSounds();
    bool isPlaying = true;
    channel->isPlaying(&isPlaying);
    EXPECT_FALSE(isPlaying);
    EXPECT_EQ(Cache().GetState(playing), State::kNone);
    EXPECT_EQ(Cache().GetState(opening), State::kNone) << "released once its open ended";
    EXPECT_EQ(CallCount("Sound::release"), 2u);
}

TEST_F(SoundResourceCacheTest, CheckLocationsDropsSoundsThatMovedOrVanished) {
    const SoundCacheKey stays = Serve("stays", Tiny());
    const SoundCacheKey moved = Serve("moved", Tiny());
    const SoundCacheKey vanished = Serve("vanished", Tiny());
    for (const SoundCacheKey& key : {stays, moved, vanished})
        Cache().RequestLoad(key, Form::Sample);
    Update();
    // The callback answers with the place where a name is found now. A sound stays if that equals
    // the location in its key; another location or an empty Symbol drops it.
    Cache().CheckLocations([&](Symbol name) {
        if (name == moved.mName)
            return Symbol("elsewhere");
        return name == stays.mName ? stays.mLocation : Symbol();
    });
    EXPECT_NE(Cache().GetSound(stays), nullptr);
    // Both sounds still have a holder, which does not protect them here. The entry remains in the
    // released state until the next upkeep pass removes it.
    EXPECT_EQ(Cache().GetState(moved), State::kReleased);
    EXPECT_EQ(Cache().GetState(vanished), State::kReleased);
    Cache().UpkeepPass();
    EXPECT_EQ(Cache().GetState(moved), State::kNone);
}

} // namespace
} // namespace LowLevelTest
