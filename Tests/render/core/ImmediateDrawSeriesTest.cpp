// A series of immediate draws against AddImmediateDraw, the general path:
// random descriptions (programs, labels, keys, states, worlds, colours, clip
// planes, texture transforms, textures or none) in series of random masks
// and projections go into two passes of one frame, one through each path,
// and every draw must come out the same: its fields, its group's bindings
// word for word, the floats of every block it points at and the texture it
// binds, and which draws share one camera block. A draw made like an
// earlier one of its series, in another colour and world, is the general
// path's draw of that description.

#include "ImmediateDrawFixture.h"

#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderInstParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kCamera = 1u << eImmediateParameter_Camera;
constexpr uint32_t kObject = 1u << eImmediateParameter_Object;
constexpr uint32_t kSimple = 1u << eImmediateParameter_Simple;
constexpr uint32_t kDiffuse = 1u << eImmediateParameter_DiffuseMap;

class ImmediateDrawSeriesTest : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        mpSeriesPass = mpView->CreateAndAddPass(desc, *mpUsage);
        ASSERT_NE(nullptr, mpSeriesPass);
    }

    // Draw by draw, in the order added.
    void ExpectSameDraws() const {
        const std::vector<RenderInst*> general = DrawsOf(*mpPass);
        const std::vector<RenderInst*> series = DrawsOf(*mpSeriesPass);
        ASSERT_EQ(general.size(), series.size());
        for (size_t i = 0; i < general.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameDraw(*general[i], *series[i]);
            // A camera block shared with an earlier draw is shared alike.
            for (size_t j = 0; j < i; ++j)
                EXPECT_EQ(CameraOf(*general[i]) == CameraOf(*general[j]), CameraOf(*series[i]) == CameraOf(*series[j]))
                    << "with draw " << j;
        }
    }

    static const float* CameraOf(const RenderInst& draw) {
        return draw.mParameterGroups.GetFirst()->GetPointer(eImmediateParameter_Camera);
    }

    RenderPass* mpSeriesPass = nullptr;
};

TEST_F(ImmediateDrawSeriesTest, SeriesDrawsAreTheGeneralPathsDraws) {
    K3EffectProgram* const programs[] = {
        SelectDrawEffect(*mpPass, kEffectType_SceneSimple, 0, 0),
        SelectDrawEffect(*mpPass, kEffectType_SceneSimpleTexture, 0, GetDrawDynamicFeatures(eBlendMode_Alpha, nullptr)),
        nullptr,
    };
    ASSERT_NE(nullptr, programs[0]);
    ASSERT_NE(nullptr, programs[1]);
    // The draws only hold their texture: two addresses stand for two.
    alignas(16) unsigned char textures[2][16] = {};
    K3Texture* const textureChoices[] = {nullptr, reinterpret_cast<K3Texture*>(textures[0]),
                                         reinterpret_cast<K3Texture*>(textures[1])};
    // The masks immediate draws use (the process keeps a template of each
    // of a few): with a texture and without, where a texture goes unbound.
    const uint32_t masks[] = {kCamera | kObject | kSimple | kDiffuse, kCamera | kObject | kSimple};
    const char* const labels[] = {nullptr, "caption", "shadow"};

    std::mt19937 random(124);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    const auto pick = [&](size_t count) { return size_t(random() % count); };
    // Few distinct projections, so that later series meet the pass's kept
    // camera block and earlier ones do not.
    std::vector<Matrix4> projections(3);
    for (Matrix4& projection : projections)
        projection.SetOrthoOffCenter(0.0f, 800.0f + value(random), 0.0f, 450.0f, 0.0f, 100.0f + value(random));
    const Matrix4* const projectionChoices[] = {&projections[0], &projections[1], &projections[2], nullptr};

    for (int32_t round = 0; round < 60; ++round) {
        const uint32_t mask = masks[pick(std::size(masks))];
        const Matrix4* const projection = projectionChoices[pick(std::size(projectionChoices))];
        ImmediateDrawSeries series;
        ASSERT_TRUE(series.Begin(*mpSeriesPass, mask, projection));
        const int32_t count = 1 + int32_t(pick(5));
        for (int32_t i = 0; i < count; ++i) {
            ImmediateDrawDesc desc;
            desc.mpProgram = programs[pick(std::size(programs))];
            desc.mpLabel = labels[pick(std::size(labels))];
            desc.mSortKey = (uint64_t(random()) << 32) | random();
            desc.mRenderState.SetBlendMode(int32_t(pick(4)), false);
            desc.mRenderState.SetValue(eRenderState_ZWrite, uint32_t(pick(2)));
            desc.mParameterMask = mask;
            desc.mpProjection = projection;
            desc.mWorld.SetScaleTranslation(Vector3(value(random), value(random), value(random)),
                                            Vector3(value(random), value(random), value(random)));
            desc.mSimple.mColor = Color(value(random), value(random), value(random), value(random));
            if (pick(2) == 0)
                for (float& plane : desc.mSimple.mClipPlane)
                    plane = value(random);
            if (pick(2) == 0) {
                for (float& entry : desc.mSimple.mTextureMatrix0)
                    entry = value(random);
                for (float& entry : desc.mSimple.mTextureMatrix1)
                    entry = value(random);
            }
            desc.mSimple.mTextSmoothness = pick(2) == 0 ? 0.0f : value(random);
            desc.mpTexture = textureChoices[pick(std::size(textureChoices))];

            RenderInst* const general = AddImmediateDraw(*mpPass, desc);
            RenderInst* const made = series.Add(desc);
            ASSERT_NE(nullptr, general);
            ASSERT_NE(nullptr, made);
            if (pick(2) == 0)
                continue;
            // A draw like this one in another colour and place (a text's
            // main draw after its shadow draw). What a caller sets after
            // adding is set on both; the like keeps its source's.
            const int32_t baseVertex = int32_t(random() % 100);
            const uint16_t maxVertex = uint16_t(random() % 1000);
            auto* const state = reinterpret_cast<K3MeshVertexState*>(textures[1]);
            const auto setAfterAdding = [&](RenderInst& draw) {
                draw.mpVertexState = state;
                draw.mBaseVertex = baseVertex;
                draw.SetVertexRange(0, maxVertex);
                draw.SetPrimitives(ePrimitive_TriangleList, 6, 2, 1);
            };
            setAfterAdding(*general);
            setAfterAdding(*made);
            desc.mSortKey = (uint64_t(random()) << 32) | random();
            desc.mWorld.SetScaleTranslation(Vector3(value(random), value(random), value(random)),
                                            Vector3(value(random), value(random), value(random)));
            desc.mSimple.mColor = Color(value(random), value(random), value(random), value(random));
            RenderInst* const generalLike = AddImmediateDraw(*mpPass, desc);
            RenderInst* const like = series.AddLike(*made, desc);
            ASSERT_NE(nullptr, generalLike);
            ASSERT_NE(nullptr, like);
            setAfterAdding(*generalLike);
            EXPECT_EQ(baseVertex, like->mBaseVertex);
            EXPECT_EQ(6, like->mStartIndex);
            EXPECT_EQ(2, like->mPrimitiveCount);
        }
    }
    ExpectSameDraws();
}

} // namespace
