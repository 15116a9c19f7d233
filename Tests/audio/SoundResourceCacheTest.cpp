// The audio thread's sound cache over the middleware stand-in: one open per
// sound however many hold it, when sounds are let go, failed opens, purge
// and reload, and what memory pressure frees.

#include "LowLevelChannelTestSupport.h"

#include "GameEngine/audio/FmodMemoryBridge.h"

namespace LowLevelTest {
namespace {

using Form = SoundResourceCache::Form;

WavParts Tiny() {
    WavParts parts;
    parts.rate = 48000;
    parts.samples = Noise(480, 3);
    return parts;
}

class SoundResourceCacheTest : public LowLevelChannelFixture {
protected:
    SoundResourceCache& Cache() { return mContext->GetSoundCache(); }

    void Update(int times = 3) {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(mSystem->update(), FMOD_OK);
    }
};

TEST_F(SoundResourceCacheTest, HoldersShareOneOpenAndTheLastOneDecidesTheUnload) {
    const SoundCacheKey key = Serve("shared", Tiny());
    Cache().RequestLoad(key, Form::Sample);
    Cache().RequestLoad(key, Form::Sample);
    EXPECT_EQ(Cache().GetSound(key), nullptr);  // still opening
    EXPECT_FALSE(Cache().HasFailed(key));
    Update();
    FMOD::Sound* sound = Cache().GetSound(key);
    ASSERT_NE(sound, nullptr);
    const auto opens = AudioStandIn::CallsOf("System::createSound");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0], "System::createSound " + FileNameOf(key) + " 0x10200");  // non-blocking, sample

    Cache().Release(key, true);  // another holder remains
    Cache().Release(key, false);
    EXPECT_EQ(CallCount("Sound::release"), 0u);
    EXPECT_EQ(Cache().GetSound(key), sound);  // kept for the next request

    Cache().RequestLoad(key, Form::Sample);
    EXPECT_EQ(CallCount("System::createSound"), 1u);
    Cache().Release(key, true);
    EXPECT_EQ(CallCount("Sound::release"), 1u);
    EXPECT_EQ(Cache().GetSound(key), nullptr);
    EXPECT_FALSE(Cache().IsUnloaded(key));

    // Streams open with the stream bit; the event flag is part of the key.
    Cache().RequestLoad(SoundCacheKey{key.mName, key.mLocation, true}, Form::Stream);
    const auto streams = AudioStandIn::CallsOf("System::createSound");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1], "System::createSound " + FileNameOf(key) + " 0x10080");
}

TEST_F(SoundResourceCacheTest, FailedOpensAreReportedAndTriedAgainOnlyOnceNobodyHoldsThem) {
    const SoundCacheKey missing{Symbol("missing"), Symbol("sounds"), false};
    Cache().RequestLoad(missing, Form::Sample);
    Update();
    EXPECT_TRUE(Cache().HasFailed(missing));
    EXPECT_EQ(Cache().GetSound(missing), nullptr);
    Cache().RequestLoad(missing, Form::Sample);  // still held: no second open
    EXPECT_EQ(CallCount("System::createSound"), 1u);
    Cache().Release(missing, false);
    Cache().Release(missing, false);
    EXPECT_FALSE(Cache().HasFailed(missing));  // forgotten

    ServedFiles::Get().Add(FileNameOf(missing), MakeWav(Tiny()));
    Cache().RequestLoad(missing, Form::Sample);
    Update();
    EXPECT_NE(Cache().GetSound(missing), nullptr);

    // A refused createSound fails at once.
    const SoundCacheKey refused = Serve("refused", Tiny());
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
    Cache().Release(unused, false);

    Cache().Purge();
    EXPECT_EQ(CallCount("Sound::release"), 2u);
    EXPECT_TRUE(Cache().IsUnloaded(held));
    EXPECT_FALSE(Cache().IsUnloaded(unused));  // gone altogether
    EXPECT_EQ(Cache().GetSound(held), nullptr);

    Cache().Reload(unused);  // nothing to reload
    Cache().Reload(held);
    Cache().Reload(held);  // already opening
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
    Cache().Release(preloaded, true);  // no reference to drop
    EXPECT_NE(Cache().GetSound(preloaded), nullptr);
    Cache().Unload(preloaded);  // nobody holds it: now
    EXPECT_EQ(CallCount("Sound::release"), 1u);
    EXPECT_EQ(Cache().GetSound(preloaded), nullptr);

    const SoundCacheKey held = Serve("held", Tiny());
    Cache().RequestLoad(held, Form::Sample);
    Update();
    Cache().Unload(held);
    EXPECT_NE(Cache().GetSound(held), nullptr);  // still held
    Cache().Release(held, false);
    EXPECT_EQ(CallCount("Sound::release"), 2u);

    // A request after the unload takes it back.
    Cache().RequestLoad(held, Form::Sample);
    Update();
    Cache().Unload(held);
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

    Cache().Housekeeping();  // far below the budget: nothing goes
    EXPECT_EQ(CallCount("Sound::release"), 0u);

    SetFmodOutOfMemory();
    mContext->Tick();  // the tick runs the housekeeping
    EXPECT_FALSE(IsFmodOutOfMemory());
    EXPECT_EQ(CallCount("Sound::release"), 2u);
    EXPECT_NE(Cache().GetSound(held), nullptr);
    EXPECT_EQ(Cache().GetSound(older), nullptr);
    EXPECT_EQ(Cache().GetSound(newer), nullptr);
}

} // namespace
} // namespace LowLevelTest
