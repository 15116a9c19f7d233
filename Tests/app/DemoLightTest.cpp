// The lighthouse's light as write_demo_content writes it, in a whole engine:
// the lamp agent gets a light of its class's keys in the scene's default
// group, and the probes the lighthouse names for its light environment load
// and blend, at points whose weights are worked out here by hand, the
// colours the tool gave them.

#include "LighthouseFixture.h"

#include "GameEngine/app/content/DemoLightContent.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

namespace {

class DemoLighthouseLight : public EngineTest::LighthouseFixture {
protected:
    DemoLighthouseLight() : LighthouseFixture(2) {}
};

TEST_F(DemoLighthouseLight, TheLampIsALightOfItsClassKeysInTheDefaultGroup) {
    LightInstance* const lamp = FindLight("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(FindLight("keeper"), nullptr) << "the keeper's class has no light module";
    EXPECT_EQ(lamp->GetName(), Symbol("lamp"));
    EXPECT_EQ(lamp->GetLightType(), eLightType_Point);
    EXPECT_EQ(lamp->GetColor(), DemoLight::kLampColor);
    const struct {
        const char* mKey;
        float (LightInstance::*mGet)() const;
        float mExpected;
    } floats[] = {
        {"Light Intensity", &LightInstance::GetIntensity, DemoLight::kLampIntensity},
        {"Light Max Distance", &LightInstance::GetMaxDistance, DemoLight::kLampMaxDistance},
        // The module's defaults reach the lamp through its class.
        {"Light Dimmer", &LightInstance::GetDimmer, 1.0f},
        {"Light Min Distance", &LightInstance::GetMinDistance, 0.01f},
    };
    for (const auto& row : floats)
        EXPECT_EQ((lamp->*row.mGet)(), row.mExpected) << row.mKey;
    EXPECT_TRUE(lamp->IsTurnedOn());
    // Full red, linear or not, three times over.
    EXPECT_FLOAT_EQ(lamp->GetEffectiveColor().r, 3.0f);

    EXPECT_EQ(lamp->GetScene(), mpLighthouse);
    bool bListed = false;
    for (const LightInstance* const light : mpLighthouse->GetLights())
        bListed = bListed || light == lamp;
    EXPECT_TRUE(bListed) << "in the scene's light list";
    EXPECT_EQ(lamp->GetGroupNames().size(), 1u);
    EXPECT_EQ(lamp->GetGroupNames().count(Symbol(DemoLight::kLampGroup)), 1u);
    LightGroup* const group = mpLighthouse->GetLightGroup(Symbol(DemoLight::kLampGroup), false);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->ContainsLight(lamp));
    // It shines from the lamp room, where its agent stands.
    const Vector3 position = lamp->GetWorldPosition();
    EXPECT_EQ(position, Vector3(0.0f, 20.0f, 0.0f));
}

// Points given from the probes' corner. Tetrahedron 1 (points 0, 1, 2, 3)
// has weights (d.x, d.y, d.z) / 8 and the rest on the corner; tetrahedron
// 0 (points 0, 1, 2 and the far point at (8, 8, 8)) gives the far point
// (d.x + d.y + d.z - 8) / 16 and each other (d - 8 x that) / 8 of its axis.
// One state is carried through the rows, so each walk starts where the last
// one ended.
TEST_F(DemoLighthouseLight, TheLighthouseProbesBlendTheirColoursAroundTheKeeper) {
    const Handle<LightProbeData>& hProbes = mpLighthouse->GetRenderSettings().mhLightEnvProbeData;
    ASSERT_EQ(hProbes.GetObjectName(), Symbol(DemoLight::kProbeDataName));
    const LightProbeData* const probes = hProbes.Get();
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(probes->GetTetrahedraCount(), 2);
    EXPECT_EQ(probes->GetProbeCount(), DemoLight::kProbeCount);

    const struct {
        const char* mWhere;
        Vector3 mFromCorner;
        int32_t mTetrahedron;
        float mWeights[4];
    } samples[] = {
        // From tetrahedron 0, across the shared face.
        {"the keeper", DemoLight::kKeeperPosition - DemoLight::kProbeCorner, 1, {0.25f, 0.125f, 0.125f, 0.5f}},
        {"on the shared face", Vector3(6.0f, 1.0f, 1.0f), 1, {0.75f, 0.125f, 0.125f, 0.0f}},
        {"the middle of tetrahedron 0", Vector3(4.0f, 4.0f, 4.0f), 0, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"the keeper again", Vector3(2.0f, 1.0f, 1.0f), 1, {0.25f, 0.125f, 0.125f, 0.5f}},
    };
    LightProbeData::SampleState state;
    for (const auto& row : samples) {
        SCOPED_TRACE(row.mWhere);
        probes->Sample(DemoLight::kProbeCorner + row.mFromCorner, state);
        EXPECT_EQ(state.mTetrahedron, row.mTetrahedron);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(state.mWeights[k], row.mWeights[k], 1e-6f) << "corner " << k;
        // Corner 3 is the probes' corner in tetrahedron 1, the far point
        // in tetrahedron 0.
        const int32_t points[4] = {0, 1, 2, row.mTetrahedron == 1 ? 3 : 4};
        Color expected(0.0f, 0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 4; ++k) {
            const Color& probe = DemoLight::kProbeColors[points[k]];
            expected.r += row.mWeights[k] * probe.r;
            expected.g += row.mWeights[k] * probe.g;
            expected.b += row.mWeights[k] * probe.b;
        }
        // Stored in steps of 32 / 32767.
        EXPECT_NEAR(state.mCoefficients[0].x, expected.r, 1e-3f);
        EXPECT_NEAR(state.mCoefficients[0].y, expected.g, 1e-3f);
        EXPECT_NEAR(state.mCoefficients[0].z, expected.b, 1e-3f);
        for (int c = 1; c < LightProbeData::kCoefficientCount; ++c)
            EXPECT_EQ(state.mCoefficients[c], Vector4()) << "coefficient " << c;
    }
}

} // namespace
