// What the application adds to the animation mixers: the mirroring switch
// follows its preference key, and the value types of higher folders get
// mixers that pick rather than blend.

#include "EngineTestSupport.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/AnimationSettings.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using AnimationMixerSettings = EngineTest::EngineFixture;

// Checks two things a started engine adds to animation mixing: a mirroring switch driven by a
// preference, and mixers for value types that are picked whole. Each test starts the engine first,
// then drives the engine's own entry points and compares what comes back. The mirroring key is set
// to true and then to false, so a switch stuck at either value fails one of the passes, and a
// frame runs between each write and its check.
TEST_F(AnimationMixerSettings, MirroringFollowsItsPreference) {
    ASSERT_TRUE(StartEngine());
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    const Symbol key(AnimationSettings::kMirrorNonSkeletalAnimationsKey);
    for (const bool bMirror : {true, false}) {
        preferences->SetKeyValue<bool>(key, bMirror);
        RunFrames(1);
        EXPECT_EQ(AnimationSettings::IsMirrorNonSkeletalAnimations(), bMirror);
    }
}

TEST_F(AnimationMixerSettings, HigherTypesPickTheirValue) {
    ASSERT_TRUE(StartEngine());
    const std::unique_ptr<AnimationMixerBase> references(static_cast<AnimationMixerBase*>(
        CreateAnimationMixerForType(GetMetaClassDescription<AnimOrChore>(), nullptr)));
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(references->GetValueType(), GetMetaClassDescription<AnimOrChore>());
    auto* const made = static_cast<AnimationMixerBase*>(
        CreateAnimationMixerForType(GetMetaClassDescription<SoundEventName<1>>(), nullptr));
    ASSERT_NE(made, nullptr);
    // From here the mixer is owned by the test, and both passes of the loop below share it.
    const std::unique_ptr<AnimationMixerBase> mixer(made);
    EXPECT_EQ(mixer->GetValueType(), GetMetaClassDescription<SoundEventName<1>>());

    // A higher layer at half the strongest replaces the lower one; below
    // half it does not.
    for (const float top : {0.5f, 0.49f}) {
        SingleValue<SoundEventName<1>> high(Symbol("snapshot"), SoundEventName<1>(Symbol("high")));
        SingleValue<SoundEventName<1>> low(Symbol("snapshot"), SoundEventName<1>(Symbol("low")));
        Ptr<PlaybackController> over = PlaybackController::Create(), under = PlaybackController::Create();
        // Only the higher layer's share changes between the passes; the lower one keeps the
        // contribution and priority its controller was created with.
        over->SetContribution(top);
        over->SetPriority(1);
        over->Play();
        under->Play();
        mixer->AddValue(over.Get(), &high, nullptr, nullptr);
        mixer->AddValue(under.Get(), &low, nullptr, nullptr);
        ComputedValue<SoundEventName<1>> out;
        const float full = 1.0f;
        mixer->ComputeValue(&out, nullptr, 0.0f, &full);
        // At 0.5 the result is "high"; 0.49 falls just short and gives "low".
        EXPECT_EQ(out.mValue.mEventGuid, Symbol(top >= 0.5f ? "high" : "low")) << top;
        // The two values are locals of this pass, while the mixer lives on. Entries left in it
        // would refer to values that are gone and would compete in the second pass.
        mixer->RemoveValues(over.Get());
        mixer->RemoveValues(under.Get());
    }
}

} // namespace
