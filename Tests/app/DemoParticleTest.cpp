// The lamp's glow as write_demo_content writes it: the lighthouse agent with
// a particle emitter whose "Emitter - Properties" names the demo's particle
// file, and that file read back by the engine, with the one animation's
// stored chore and the one texture the tool gave it. The lamp's sparks: one
// VFX group agent that builds the two spark emitters on its own node.

#include "LighthouseFixture.h"

#include "GameEngine/app/content/DemoParticleContent.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/VfxGroup.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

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
    ASSERT_TRUE(texture->LoadPendingRegions());
    ASSERT_EQ(texture->mWidth, DemoParticle::kGlowTextureSide);
    ASSERT_EQ(texture->mHeight, DemoParticle::kGlowTextureSide);
    const std::span<const uint8_t> texels = texture->GetRegionData(0);
    const uint32_t pitch = uint32_t(texture->mRegionHeaders[0].mPitch);
    for (const uint32_t at : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(at);
        const uint8_t* const texel = texels.data() + size_t(at) * pitch + size_t(at) * 4;
        const uint32_t word =
            uint32_t(texel[0]) | uint32_t(texel[1]) << 8 | uint32_t(texel[2]) << 16 | uint32_t(texel[3]) << 24;
        EXPECT_EQ(word, DemoParticle::GlowTexel(at, at));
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

} // namespace
