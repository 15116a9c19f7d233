// The lighthouse lit, in a whole engine after a few frames: the stairs'
// mesh object gathers the lamp into key slot 0 of its default group's
// instance and every triangle set of the stairs binds a lights block
// holding the lamp there; the keeper samples the lighthouse's probes for
// its light environment.

#include "AgentModuleLookup.h"
#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/app/content/DemoLightContent.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The block a triangle set binds as its lights (parameter 5), as its last
// upload left it; null when it binds none or nothing reached it yet.
constexpr int32_t kLightBlockParameter = 5;

const float* BoundLightBlock(const RenderObject_Mesh::TriangleSetInstance& set) {
    const K3EffectParameterGroup& group = set.mParameterGroup;
    const int32_t entry = group.FindBinding(kLightBlockParameter);
    if (entry < 0 || group.GetBinding(entry).mKind != eEffectBinding_Buffer)
        return nullptr;
    const K3EffectParameterBuffer* const buffer = group.GetSlotBuffer(entry);
    return buffer && buffer->GetSizeInFloats() >= kLightBlockFloats ? buffer->GetCPUData() : nullptr;
}

std::vector<const float*> BoundLightBlocks(const RenderObject_Mesh& mesh) {
    std::vector<const float*> blocks;
    for (const RenderObject_Mesh::MeshInstance& instance : mesh.GetMeshInstances())
        for (const RenderObject_Mesh::MeshLODInstance& level : instance.mLODs)
            for (const RenderObject_Mesh::TriangleSetInstance& set : level.mTriangleSets)
                blocks.push_back(BoundLightBlock(set));
    return blocks;
}

class DemoLampLighting : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 3), nullptr);
        // The frames' uploads reach the blocks once the render thread is done.
        RenderThread::Flush();
    }

    template <typename T>
    static T* Module(const char* agentName) {
        return EngineTest::FindAgentModule<T>(agentName);
    }
};

TEST_F(DemoLampLighting, TheStairsDrawWithTheLampInKeySlotZero) {
    const LightInstance* const lamp = Module<LightInstance>("lamp");
    RenderObject_Mesh* const stairs = Module<RenderObject_Mesh>("stairs");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(stairs, nullptr);
    ASSERT_EQ(stairs->GetLightGroupInstanceCount(), 1);
    const LightGroupInstance& instance = *stairs->GetLightGroupInstance(0);
    EXPECT_EQ(instance.GetGroupName(), Symbol(DemoLight::kLampGroup));
    EXPECT_FALSE(instance.NeedsGather());
    EXPECT_EQ(instance.GetKeyLight(0).mpLight, lamp);
    EXPECT_EQ(instance.GetKeyLight(0).mWeight, 1.0f);
    EXPECT_EQ(instance.GetKeyLightCount(), 1);

    // Slot 0 is each per-slot register's last component.
    const float intensity = lamp->GetDiffuseIntensity();
    const Color effective = lamp->GetEffectiveColor();
    const Color diffuse(effective.r * intensity, effective.g * intensity, effective.b * intensity, 1.0f);
    const struct {
        const char* mName;
        uint32_t mOffset;
        float mExpected;
    } registers[] = {
        {"position x", eLightParam_PositionX + 3, 0.0f},
        {"position y", eLightParam_PositionY + 3, 20.0f},
        {"position z", eLightParam_PositionZ + 3, 0.0f},
        {"red", eLightParam_ColorR + 3, diffuse.r},
        {"green", eLightParam_ColorG + 3, diffuse.g},
        {"blue", eLightParam_ColorB + 3, diffuse.b},
        {"slot 0 red", eLightParam_Light0Color + 0, diffuse.r},
        {"slot 0 green", eLightParam_Light0Color + 1, diffuse.g},
        {"slot 0 blue", eLightParam_Light0Color + 2, diffuse.b},
        // The other slots stay dark.
        {"slot 1 red", eLightParam_ColorR + 2, 0.0f},
        {"slot 3 red", eLightParam_ColorR + 0, 0.0f},
    };
    EXPECT_GT(diffuse.r, 0.0f);
    const std::vector<const float*> blocks = BoundLightBlocks(*stairs);
    ASSERT_FALSE(blocks.empty());
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "triangle set " << b);
        const float* const block = blocks[b];
        ASSERT_NE(block, nullptr) << "a lights block bound and uploaded";
        for (const auto& row : registers)
            EXPECT_FLOAT_EQ(block[row.mOffset], row.mExpected) << row.mName;
    }
}

TEST_F(DemoLampLighting, TheProbesLightTheKeeper) {
    RenderObject_Mesh* const keeper = Module<RenderObject_Mesh>("keeper");
    ASSERT_NE(keeper, nullptr);
    const Color* const sample = keeper->GetLightEnvSample();
    ASSERT_NE(sample, nullptr) << "the keeper samples the lighthouse's probes";
    // Sampled where its light-environment node stands (its head bone, or
    // the agent when the skeleton has none), as a fresh walk there finds it.
    const Ptr<Agent> agent = Agent::FindAgent(Symbol("keeper"));
    Node* const agentNode = agent ? agent->GetNode() : nullptr;
    ASSERT_NE(agentNode, nullptr);
    Node* node = agentNode->FindInSubtree(keeper->GetLightEnvNodeName());
    if (!node)
        node = agentNode;
    const Scene* const lighthouse = Scene::FindOpenScene(Symbol("lighthouse.scene"));
    const LightProbeData* const probes = lighthouse->GetRenderSettings().mhLightEnvProbeData.Get();
    ASSERT_NE(probes, nullptr);
    LightProbeData::SampleState state;
    probes->Sample(node->GetGlobalTransform().mTrans, state);
    EXPECT_GT(sample[0].r + sample[0].g + sample[0].b, 0.0f);
    for (int32_t k = 0; k < LightProbeData::kCoefficientCount; ++k) {
        const Vector4& expected = state.mCoefficients[k];
        EXPECT_EQ(sample[k], Color(expected.x, expected.y, expected.z, expected.w)) << "coefficient " << k;
    }

    // The keeper's batch has no lightmap and so binds the unbaked block:
    // the sample is in it, beside the lamp in slot 0.
    const LightInstance* const lamp = Module<LightInstance>("lamp");
    ASSERT_NE(lamp, nullptr);
    const std::vector<const float*> blocks = BoundLightBlocks(*keeper);
    ASSERT_FALSE(blocks.empty());
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "triangle set " << b);
        const float* const block = blocks[b];
        ASSERT_NE(block, nullptr) << "a lights block bound and uploaded";
        EXPECT_NE(block[eLightParam_ReflectionSHParams], 0.0f);
        EXPECT_FLOAT_EQ(block[eLightParam_Light0Color], lamp->GetEffectiveColor().r * lamp->GetDiffuseIntensity());
    }
}

} // namespace
