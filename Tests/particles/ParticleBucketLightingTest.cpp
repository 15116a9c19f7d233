// A particle bucket's lighting: a lit bucket gathers its key's
// lighting group in world space into the light block its draws read; an unlit
// one keeps the plain white block.

#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/objects/LightGroupInstance.h"

#include "../render/objects/LightTestScene.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr float kReach = 5.0f;

class ParticleBucketLightingTest : public LightTestFixture {
protected:
    static ParticleBucketKey LitKey(const char* group = "lamps") {
        ParticleBucketKey key;
        key.mLightingGroup = Symbol(group);
        return key;
    }
    // An orange point light of reach kReach in "lamps", `distance` from the
    // origin along +X.
    LightInstance& MakeLamp(float distance) {
        LightInstance& lamp = MakeLight("lamp", {"lamps"});
        lamp.SetLightType(eLightType_Point);
        lamp.SetColor(Color(1.0f, 0.5f, 0.25f, 1.0f));
        lamp.SetMaxDistance(kReach);
        lamp.SetNode(MakeNode(Vector3(distance, 0.0f, 0.0f)));
        return lamp;
    }
    std::unique_ptr<ParticleBucket> MakeBucket(const ParticleBucketKey& key) {
        return std::make_unique<ParticleBucket>(key, &mSet);
    }
    SceneParticleSet mSet{mScene.GetScene()};
    static bool IsUnlitBlock(const float* block) {
        for (uint32_t i = 0; i < kLightBlockFloats; ++i) {
            // (1, 1, 1, 0) in the first harmonic coefficient.
            const float expected = i >= eLightParam_SH0 && i < eLightParam_SH0 + 3 ? 1.0f : 0.0f;
            if (block[i] != expected)
                return false;
        }
        return true;
    }
    // Slot 0's colour went into the block at the lamp's proportions.
    static void ExpectLampInSlot0(const ParticleBucket& bucket) {
        const float* const colour = bucket.GetLightBlock() + eLightParam_Light0Color;
        ASSERT_GT(colour[0], 0.0f);
        EXPECT_FLOAT_EQ(colour[1], colour[0] * 0.5f);
        EXPECT_FLOAT_EQ(colour[2], colour[0] * 0.25f);
        EXPECT_TRUE(bucket.GetLightFeatureFlags() & eLightFeature_Diffuse);
    }
};

// A key without a lighting group (the emitter leaves it empty while its
// lighting is off) makes an unlit bucket.
TEST_F(ParticleBucketLightingTest, UnlitBucketsKeepTheWhiteBlock) {
    MakeLamp(0.0f);
    const std::unique_ptr<ParticleBucket> bucket = MakeBucket(LitKey(""));
    EXPECT_EQ(bucket->GetLightGroupInstance(), nullptr);
    EXPECT_FALSE(bucket->UpdateLighting(true));
    EXPECT_TRUE(IsUnlitBlock(bucket->GetLightBlock()));
    EXPECT_EQ(0u, bucket->GetLightFeatureFlags());
}

// The influence sphere is 100000 around the origin, taken as it is: a light
// reaching it is gathered, one just beyond is not (it would be with the
// larger radius of a deformable mesh).
TEST_F(ParticleBucketLightingTest, LitBucketGathersItsGroupInWorldSpace) {
    const std::unique_ptr<ParticleBucket> bucket = MakeBucket(LitKey());
    LightGroup* const group = mScene.Find("lamps");
    ASSERT_NE(group, nullptr) << "the bucket makes its group";
    LightGroupInstance* const instance = bucket->GetLightGroupInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetGroup(), group);
    EXPECT_TRUE(IsUnlitBlock(bucket->GetLightBlock())) << "nothing gathered yet";

    const struct {
        float mDistance;
        int32_t mKeyLights;
    } cases[] = {{ParticleBucket::kLightInfluenceExtent + kReach - 1.0f, 1},
                 {ParticleBucket::kLightInfluenceExtent + kReach + 1000.0f, 0},
                 {-50.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mDistance);
        mLights.clear();
        LightInstance& lamp = MakeLamp(c.mDistance);
        lamp.SetIntensity(2.0f);
        EXPECT_TRUE(bucket->UpdateLighting(false));
        EXPECT_EQ(c.mKeyLights, instance->GetKeyLightCount());
        if (c.mKeyLights > 0)
            ExpectLampInSlot0(*bucket);
    }
}

// The block is refilled only when the group's lights changed or a refill
// is forced.
TEST_F(ParticleBucketLightingTest, RefillsFollowLightChanges) {
    LightInstance& lamp = MakeLamp(10.0f);
    const std::unique_ptr<ParticleBucket> bucket = MakeBucket(LitKey());
    EXPECT_TRUE(bucket->UpdateLighting(false));
    ExpectLampInSlot0(*bucket);
    const float before = bucket->GetLightBlock()[eLightParam_Light0Color];
    EXPECT_FALSE(bucket->UpdateLighting(false));
    EXPECT_TRUE(bucket->UpdateLighting(true));

    lamp.SetIntensity(3.0f);
    EXPECT_TRUE(bucket->UpdateLighting(false));
    EXPECT_GT(bucket->GetLightBlock()[eLightParam_Light0Color], before);
    EXPECT_FALSE(bucket->UpdateLighting(false));
}

// A bucket whose group went finds it again by name, without making it.
TEST_F(ParticleBucketLightingTest, LostGroupIsFoundAgainButNotMade) {
    const std::unique_ptr<ParticleBucket> bucket = MakeBucket(LitKey());
    mScene.mGroups.clear();
    LightGroupInstance* const instance = bucket->GetLightGroupInstance();
    EXPECT_EQ(instance->GetGroup(), nullptr);
    EXPECT_TRUE(bucket->UpdateLighting(true));
    EXPECT_EQ(mScene.Find("lamps"), nullptr);
    EXPECT_EQ(0, instance->GetKeyLightCount());

    MakeLamp(0.0f);   // makes the group again
    EXPECT_TRUE(bucket->UpdateLighting(true));
    EXPECT_EQ(instance->GetGroup(), mScene.Find("lamps"));
    ExpectLampInSlot0(*bucket);
}

TEST_F(ParticleBucketLightingTest, DeletedBucketLeavesItsGroup) {
    std::unique_ptr<ParticleBucket> bucket = MakeBucket(LitKey());
    const LightGroup* const group = mScene.Find("lamps");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetInstances().GetHead(), bucket->GetLightGroupInstance());
    bucket.reset();
    EXPECT_EQ(group->GetInstances().GetHead(), nullptr);
}

// The scene's particle set gives its buckets their scene and refreshes the
// lights of those in use once a frame.
TEST_F(ParticleBucketLightingTest, ParticleSetRefreshesBucketsInUse) {
    SceneParticleSet set(mScene.GetScene());
    ParticleBucket* const used = set.GetBucket(LitKey());
    ParticleBucketKey idleKey = LitKey();
    idleKey.mbSoftDepthTest = 1;
    ParticleBucket* const idle = set.GetBucket(idleKey);
    used->AddEmitterRef();
    MakeLamp(1.0f);
    set.Update(0.25f);
    ExpectLampInSlot0(*used);
    EXPECT_TRUE(IsUnlitBlock(idle->GetLightBlock()));
    EXPECT_TRUE(idle->GetLightGroupInstance()->NeedsGather());
}

} // namespace
