// The lamp's glow as write_demo_content writes it: the lighthouse agent with
// a particle emitter whose "Emitter - Properties" names the demo's particle
// file, and that file read back by the engine, with the one animation's
// stored chore and the one texture the tool gave it.

#include "LighthouseFixture.h"

#include "GameEngine/app/content/DemoParticleContent.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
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

} // namespace
