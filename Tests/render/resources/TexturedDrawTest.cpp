// Textured immediate draws: billboards and full-screen rectangles bind
// their texture and map the unit quad onto the settings' texture rectangle.

#include "GameEngine/render/resources/K3Texture.h"
#include "../core/ImmediateDrawFixture.h"

#include <gtest/gtest.h>

namespace {

// The matrix is the rectangle's extent on the diagonal and its minimum corner as the offset. For
// 0.25..0.75 in u that is 0.75 - 0.25 = 0.5 with offset 0.25; the mirrored case gives 0 - 1 = -1
// with offset 1, so u runs backwards from 1 to 0.
TEST_F(ImmediateDrawTest, TexturedDrawsMapTheQuadOntoTheTextureRectangle) {
    struct RectangleCase {
        Vector2 mMin, mMax;
        float mMatrix0[4];
        float mMatrix1[2];
    };
    const RectangleCase cases[] = {
        {{0, 0}, {1, 1}, {1, 0, 0, 1}, {0, 0}},
        {{0.25f, 0.5f}, {0.75f, 1.0f}, {0.5f, 0, 0, 0.5f}, {0.25f, 0.5f}},
        {{1, 0}, {0, 1}, {-1, 0, 0, 1}, {1, 0}},   // mirrored in u
    };
    K3Texture texture;
    mSettings.mpTexture = &texture;
    for (const RectangleCase& c : cases) {
        SCOPED_TRACE(c.mMin.x);
        // The pass keeps its draws between cases. Clearing it leaves exactly two, with the
        // billboard first and the rectangle second, and the indices below rely on that order.
        mpPass->mDraws.Clear();
        mSettings.mTextureMin = c.mMin;
        mSettings.mTextureMax = c.mMax;
        DrawBillboard(*mpView, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
        DrawFullScreenRect(*mpPass, mSettings, false, true);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(2u, draws.size());
        for (const RenderInst* draw : draws) {
            ExpectVariant(draw, kEffectType_SceneSimpleTexture, 0, kBlendFlag_Alpha);
            EXPECT_EQ(0x10409u, GroupMask(draw));
            const K3EffectParameterGroup* group = draw->mParameterGroups.GetFirst();
            EXPECT_EQ(&texture, group->GetSlotTexture(group->FindBinding(eImmediateParameter_DiffuseMap)));
        }
        // Floats 8 to 11 of the simple block hold the 2x2 matrix and 12 and 13 the offset.
        const float* simple = Block(draws[0], eImmediateParameter_Simple);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.mMatrix0[i], simple[8 + i]) << i;
        EXPECT_EQ(c.mMatrix1[0], simple[12]);
        EXPECT_EQ(c.mMatrix1[1], simple[13]);
        // The full-screen rectangle shows the whole texture.
        const float* whole = Block(draws[1], eImmediateParameter_Simple);
        // Scale 1 and offset 0 are expected in every case, so the settings' rectangle must not
        // reach this draw.
        EXPECT_EQ(1.0f, whole[8]);
        EXPECT_EQ(0.0f, whole[12]);
    }
}

} // namespace
