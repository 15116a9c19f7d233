// The lamp's glow as write_demo_content writes it: the lighthouse agent with
// a particle emitter whose "Emitter - Properties" names the demo's particle
// file, and that file read back by the engine, with the one animation's
// stored chore and the one texture the tool gave it; the glow's particles
// drawn with its sprite, lit from the first step. The lamp's sparks: one
// VFX group agent that builds the two spark emitters on its own node. The
// embers over the keeper's chimney: an emitter agent of its own.

#include "LighthouseFixture.h"

#include "GameEngine/app/content/DemoParticleContent.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/VfxGroup.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "Platform/d3d9/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

class DemoLampGlow : public EngineTest::LighthouseFixture {
protected:
    DemoLampGlow() : LighthouseFixture(1) {}
};

TEST_F(DemoLampGlow, TheEmitterNamesTheParticleFileWithItsChoreAndTexture) {
    ASSERT_NE(EngineTest::FindAgentModule<ParticleEmitter>("lamp_glow"), nullptr);
    const Ptr<Agent> agent = Agent::FindAgent(Symbol("lamp_glow"));
    ASSERT_TRUE(agent);
    Handle<ParticleProperties> named;
    ASSERT_TRUE(agent->GetAgentProperties()->GetKeyValue(Symbol(DemoParticle::kPropertiesKey), named));
    ASSERT_TRUE(named.EnsureLoaded()) << DemoParticle::kLampGlowName << " did not load";
    const ParticleProperties& glow = *named.Get();

    // One animation, its chore read from inside the file and registered
    // under the name the reader gives it.
    ASSERT_EQ(glow.mAnimations.GetSize(), 1);
    const ParticleProperties::Animation& flicker = glow.mAnimations[0];
    EXPECT_EQ(flicker.mName, Symbol(DemoParticle::kLampGlowAnimation));
    EXPECT_EQ(flicker.mpSamples, nullptr);
    const auto* const chore = static_cast<const Chore*>(flicker.mhChore.GetHandleObjectPointer());
    ASSERT_NE(chore, nullptr);
    EXPECT_FLOAT_EQ(chore->mLength, DemoParticle::kFlickerLength);
    String expected;
    MakeEmbeddedChoreName(&glow, &expected, flicker.mName);
    EXPECT_EQ(chore->mName, expected);
    EXPECT_EQ(glow.FindAnimation(Symbol(DemoParticle::kLampGlowAnimation)), 0);

    // One texture, in slot 0, with the texels the tool filled it with.
    EXPECT_EQ(glow.mTextureFlags.mFlags, 1u);
    K3Texture* const texture = glow.GetTexture(0);
    ASSERT_NE(texture, nullptr);
    for (int32_t slot = 1; slot < ParticleProperties::kTextureSlotCount; ++slot)
        EXPECT_EQ(glow.GetTexture(slot), nullptr) << slot;
    // The render thread asks for the texture's mips while it draws: it is
    // idle before the test reads the regions itself. Once its streaming has
    // put them on the device, the memory copy is gone and the device's
    // surface holds them.
    RenderThread::Flush();
    ASSERT_EQ(texture->mWidth, DemoParticle::kGlowTextureSide);
    ASSERT_EQ(texture->mHeight, DemoParticle::kGlowTextureSide);
    std::span<const uint8_t> texels;
    uint32_t pitch = 0;
    // A read the streaming started is waited for.
    texture->LoadAllRegions();
    if (!texture->GetRegionData(0).empty()) {
        texels = texture->GetRegionData(0);
        pitch = uint32_t(texture->mRegionHeaders[0].mPitch);
    } else {
        const d3d9::IDirect3DSurface9* const surface = texture->GetSurface(0, 0);
        ASSERT_NE(surface, nullptr) << "the regions are neither in memory nor on the device";
        texels = std::span<const uint8_t>(surface->Bits(), surface->ByteSize());
        pitch = surface->Pitch();
    }
    for (const uint32_t at : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(at);
        const uint8_t* const texel = texels.data() + size_t(at) * pitch + size_t(at) * 4;
        const uint32_t word =
            uint32_t(texel[0]) | uint32_t(texel[1]) << 8 | uint32_t(texel[2]) << 16 | uint32_t(texel[3]) << 24;
        EXPECT_EQ(word, DemoParticle::GlowTexel(at, at));
    }
}

// The glow draws its own sprite with the particle file: its bucket's key
// holds both, and its few particles, pre-rolled, are lit from the first
// step and stay at the lamp, where nothing else spawns.
TEST_F(DemoLampGlow, TheGlowDrawsItsSpriteAtTheLampFromTheFirstStep) {
    ParticleEmitter* const glow = EngineTest::FindAgentModule<ParticleEmitter>("lamp_glow");
    ASSERT_NE(glow, nullptr);
    Handle<ParticleSprite> sprite = glow->GetBucketKey().mhSprite;
    EXPECT_EQ(sprite.GetObjectName(), Symbol(DemoParticle::kLampGlowSprite));
    EXPECT_EQ(glow->GetBucketKey().mhProperties.GetObjectName(), Symbol(DemoParticle::kLampGlowName));
    ASSERT_TRUE(sprite.EnsureLoaded()) << DemoParticle::kLampGlowSprite << " did not load";
    EXPECT_NE(sprite.Get()->FindDrawableAnimation(Symbol()), nullptr);
    EXPECT_EQ(sprite.Get()->mhTexture[0].GetObjectName(), Symbol(DemoParticle::kLampGlowTexture));

    const Vector3 lamp = Agent::FindAgent(Symbol("lamp_glow"))->GetNode()->GetGlobalTransform().mTrans;
    constexpr float kDt = 1.0f / 30.0f;
    for (int32_t step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        mpLighthouse->UpdateParticles(kDt);
        ParticleBucket* const bucket = glow->GetBucket();
        ASSERT_NE(bucket, nullptr);
        EXPECT_EQ(bucket->GetKey().mhSprite, sprite);
        bucket->Simulate(kDt);
        EXPECT_GE(glow->GetParticleCount(), 1);
        EXPECT_LE(glow->GetParticleCount(), DemoParticle::kLampGlowMaxParticles);
        EXPECT_EQ(bucket->GetParticleCount(), glow->GetParticleCount()) << "the bucket is the glow's own";
        // The bounds hold the lamp, grown by no more than a particle's size.
        const Vector3 low = lamp - bucket->GetBoundsMin();
        const Vector3 high = bucket->GetBoundsMax() - lamp;
        for (const float reach : {low.x, low.y, low.z, high.x, high.y, high.z}) {
            EXPECT_GE(reach, 0.0f);
            EXPECT_LE(reach, 1.0f) << "the glow stays at the lamp";
        }
    }
}

// The group agent's class over the group module's set, the module's set
// itself with every key the group binds, and one emitter per listed set,
// each on the group agent; no agent of its own and no emitter on the group
// agent.
TEST_F(DemoLampGlow, TheSparksAreOneGroupOfTwoEmittersOnItsAgent) {
    namespace K = ParticleKeys;
    VfxGroup* const group = EngineTest::FindAgentModule<VfxGroup>(DemoParticle::kSparkGroupAgent);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(EngineTest::FindAgentModule<ParticleEmitter>(DemoParticle::kSparkGroupAgent), nullptr);
    for (const char* gone : {"lamp_sparks_east", "lamp_sparks_west"})
        EXPECT_FALSE(Agent::FindAgent(Symbol(gone))) << gone;
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(DemoParticle::kSparkGroupAgent));
    ASSERT_TRUE(agent);
    PropertySet* const properties = agent->GetAgentProperties();
    ASSERT_NE(properties, nullptr);

    Handle<PropertySet> module(Symbol(AgentModules::GetFileName(AgentModules::eVfxGroup)));
    ASSERT_TRUE(module.EnsureLoaded());
    EXPECT_TRUE(properties->IsMyParent(module, true));
    for (const K::Name& name : K::GetNames(K::Group::eVfxGroup))
        EXPECT_TRUE(module.Get()->ExistKey(*name.mpKey, false)) << name.mpText;
    bool bAutomatic = false;
    float delay = 0.0f;
    ASSERT_TRUE(properties->GetKeyValue(K::kSpawnAutomatic, bAutomatic));
    ASSERT_TRUE(properties->GetKeyValue(K::kSpawnDelay, delay));
    EXPECT_TRUE(bAutomatic);
    EXPECT_FLOAT_EQ(delay, DemoParticle::kSparkRetriggerDelay);
    EXPECT_TRUE(group->IsEnabled());

    ASSERT_EQ(group->GetEmitterCount(), int32_t(std::size(DemoParticle::kSparkEmitters)));
    DCArray<Handle<PropertySet>> sets;
    ASSERT_TRUE(properties->GetKeyValue(K::kVFXProperties, sets));
    ASSERT_EQ(sets.GetSize(), group->GetEmitterCount());
    for (int32_t i = 0; i < group->GetEmitterCount(); ++i) {
        const DemoParticle::SparkEmitter& expected = DemoParticle::kSparkEmitters[i];
        SCOPED_TRACE(expected.mpClass);
        const ParticleEmitter* const emitter = group->GetEmitter(i);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->GetAgent().GetObject(), agent.Get());
        EXPECT_EQ(emitter->GetMaxParticles(), DemoParticle::kSparkMaxParticles);
        ASSERT_TRUE(sets[i].EnsureLoaded());
        PropertySet& set = *sets[i].Get();
        EXPECT_EQ(set.GetHandle().GetObjectName(), Symbol(expected.mpClass));
        Vector3 local;
        ASSERT_TRUE(set.GetKeyValue(K::kEmitterLocalPosition, local));
        EXPECT_EQ(local, expected.mLocalPosition);

        // A burst shorter than the re-trigger delay leaves a pause that
        // shows each re-trigger, and its last sparks outlive the pause, so
        // some are in the air whenever the picture is taken.
        float burst = 0.0f;
        float shortestLife = 0.0f;
        ASSERT_TRUE(set.GetKeyValue(K::kEmitterSpawnBurstDuration, burst));
        ASSERT_TRUE(set.GetKeyValue(K::kEmitterPPLifespanMin, shortestLife));
        EXPECT_GT(burst, 0.0f);
        EXPECT_LT(burst, delay);
        EXPECT_GT(burst + shortestLife, delay);
    }
}

// Stepping the lighthouse's particles as frames would: the group re-triggers
// both emitters every two seconds, each burst spawning both emitters' share
// and then pausing, and sparks are in the air at every step once the first
// have spawned, never more than the two emitters hold.
TEST_F(DemoLampGlow, TheSparkGroupRetriggersItsBurstsEveryTwoSeconds) {
    VfxGroup* const group = EngineTest::FindAgentModule<VfxGroup>(DemoParticle::kSparkGroupAgent);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetEmitterCount(), 2);
    constexpr float kDt = 1.0f / 30.0f;
    constexpr int32_t kSteps = 200;
    std::vector<float> burstStarts;
    std::vector<int32_t> burstSpawned;
    int32_t quietSteps = 1000;
    for (int32_t step = 0; step < kSteps; ++step) {
        const float now = float(step) * kDt;
        mpLighthouse->UpdateParticles(kDt);
        int32_t live = 0;
        int32_t spawned = 0;
        std::vector<ParticleBucket*> buckets;
        for (int32_t i = 0; i < group->GetEmitterCount(); ++i) {
            ParticleEmitter* const emitter = group->GetEmitter(i);
            ASSERT_NE(emitter, nullptr);
            spawned += emitter->TakeSpawnCounter();
            if (ParticleBucket* const bucket = emitter->GetBucket();
                bucket && std::find(buckets.begin(), buckets.end(), bucket) == buckets.end())
                buckets.push_back(bucket);
        }
        for (ParticleBucket* bucket : buckets)
            bucket->Simulate(kDt);
        for (int32_t i = 0; i < group->GetEmitterCount(); ++i)
            live += group->GetEmitter(i)->GetParticleCount();
        SCOPED_TRACE(now);
        if (spawned > 0 && quietSteps * kDt > 0.25f) {
            burstStarts.push_back(now);
            burstSpawned.push_back(0);
        }
        quietSteps = spawned > 0 ? 0 : quietSteps + 1;
        if (!burstSpawned.empty())
            burstSpawned.back() += spawned;
        if (now > 0.2f) {
            EXPECT_GT(live, 0);
            EXPECT_LE(live, 2 * DemoParticle::kSparkMaxParticles);
        }
    }
    // The group's timer re-triggers on the first frame it has run below 0,
    // so up to two frames after the delay; a burst spawns over its whole
    // frames, up to a frame's share and the carried fraction over the
    // emitters' maximum.
    ASSERT_GE(burstStarts.size(), 3u);
    const int32_t most = 2 * DemoParticle::kSparkMaxParticles;
    for (size_t i = 0; i < burstStarts.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            const float apart = burstStarts[i] - burstStarts[i - 1];
            EXPECT_GE(apart, DemoParticle::kSparkRetriggerDelay - 0.5f * kDt);
            EXPECT_LE(apart, DemoParticle::kSparkRetriggerDelay + 2.5f * kDt);
        }
        if (i + 1 < burstStarts.size()) {
            EXPECT_GE(burstSpawned[i], most);
            EXPECT_LE(burstSpawned[i], most + 2 * 3);
        }
    }
}

// The embers' agent holds an emitter of its own, of a class over the
// emitter module's set, in no VFX group and in a bucket of its own, which
// neither the sparks nor the water's kill plane share. Pre-rolled, they glow
// from the first step, and over ten seconds their count stays between a
// quarter of their most and their most: a steady stream, never spent.
TEST_F(DemoLampGlow, TheEmbersAreAnEmitterOfTheirOwnAglowFromTheFirstStep) {
    namespace K = ParticleKeys;
    ParticleEmitter* const embers = EngineTest::FindAgentModule<ParticleEmitter>(DemoParticle::kEmberAgent);
    ASSERT_NE(embers, nullptr);
    EXPECT_EQ(EngineTest::FindAgentModule<VfxGroup>(DemoParticle::kEmberAgent), nullptr);
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(DemoParticle::kEmberAgent));
    ASSERT_TRUE(agent);
    EXPECT_EQ(embers->GetAgent().GetObject(), agent.Get());
    PropertySet* const properties = agent->GetAgentProperties();
    ASSERT_NE(properties, nullptr);
    EXPECT_TRUE(properties->IsMyParent(Handle<PropertySet>(Symbol(DemoParticle::kEmberClass)), true));
    Handle<PropertySet> module(Symbol(AgentModules::GetFileName(AgentModules::eParticleEmitter)));
    ASSERT_TRUE(module.EnsureLoaded());
    EXPECT_TRUE(properties->IsMyParent(module, true));
    Color tint;
    ASSERT_TRUE(properties->GetKeyValue(K::kEmitterGlobalTint, tint));
    EXPECT_EQ(tint, DemoParticle::kEmberTint);
    EXPECT_EQ(embers->GetMaxParticles(), DemoParticle::kEmberMaxParticles);
    ASSERT_NE(agent->GetNode(), nullptr);
    EXPECT_EQ(agent->GetNode()->GetGlobalTransform().mTrans, DemoParticle::kEmberPosition);

    VfxGroup* const sparks = EngineTest::FindAgentModule<VfxGroup>(DemoParticle::kSparkGroupAgent);
    ASSERT_NE(sparks, nullptr);
    constexpr float kDt = 1.0f / 30.0f;
    constexpr int32_t kSteps = 300;
    for (int32_t step = 0; step < kSteps; ++step) {
        SCOPED_TRACE(step);
        mpLighthouse->UpdateParticles(kDt);
        ParticleBucket* const bucket = embers->GetBucket();
        ASSERT_NE(bucket, nullptr);
        for (int32_t i = 0; i < sparks->GetEmitterCount(); ++i)
            EXPECT_NE(sparks->GetEmitter(i)->GetBucket(), bucket);
        bucket->Simulate(kDt);
        const int32_t aglow = embers->GetParticleCount();
        EXPECT_GE(aglow, DemoParticle::kEmberMaxParticles / 4);
        EXPECT_LE(aglow, DemoParticle::kEmberMaxParticles);
    }
}

} // namespace
