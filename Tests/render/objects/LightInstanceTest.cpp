// The light settings the shadow maps read: cascade counts stored clamped,
// placement following the light's node, the spot texture's 2-D transform.

#include "GameEngine/render/objects/LightInstance.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/Node.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(LightInstanceTest, CascadeCountsAreStoredClamped) {
    const int32_t cases[][2] = {{-4, 1}, {0, 1}, {1, 1}, {2, 2}, {9, 9}, {10, 10}, {12, 10}};
    LightInstance light;
    for (const auto& c : cases) {
        light.SetShadowCascades(c[0]);
        EXPECT_EQ(c[1], light.GetShadowCascades()) << c[0];
    }
}

TEST(LightInstanceTest, PlacementFollowsTheNodeWhenItMoves) {
    Ptr<Node> node = Node::Create();
    node->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    LightInstance light;
    light.SetNode(node.Get());
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), light.GetWorldPosition());
    // A quarter turn about y turns forward (+z) to +x.
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
    node->SetLocalTransform(Transform(turn, Vector3(4.0f, 0.0f, 0.0f)));
    EXPECT_EQ(Vector3(4.0f, 0.0f, 0.0f), light.GetWorldPosition());
    const Vector3 direction = light.GetDirection();
    EXPECT_NEAR(1.0f, direction.x, 1e-5f);
    EXPECT_NEAR(0.0f, direction.z, 1e-5f);
    // Off the node the last placement stays.
    light.SetNode(nullptr);
    node->SetLocalPosition(Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(Vector3(4.0f, 0.0f, 0.0f), light.GetWorldPosition());
}

// Row vectors: p' = p x M + offset.
TEST(LightInstanceTest, SpotTextureTransformComposesInOrder) {
    struct TransformCase {
        const char* mpName;
        LightSpotTextureTransform mTransform;
        float mMatrix[4];
        float mOffset[2];
    };
    LightSpotTextureTransform scaled;
    scaled.mScale = Vector2(2.0f, 3.0f);
    scaled.mTranslate = Vector2(0.5f, -0.5f);
    LightSpotTextureTransform sheared;
    sheared.mShear = Vector2(1.0f, 0.0f);       // x gains y
    sheared.mShearOrigin = Vector2(0.0f, 0.5f);  // about y = 0.5
    LightSpotTextureTransform turned;
    turned.mRotate = 90.0f;
    turned.mRotateOrigin = Vector2(0.5f, 0.5f);
    const TransformCase cases[] = {
        {"identity", LightSpotTextureTransform(), {1, 0, 0, 1}, {0, 0}},
        {"scale and translate", scaled, {2, 0, 0, 3}, {0.5f, -0.5f}},
        // (x, y) -> (x + (y - 0.5), y): offset (-0.5, 0).
        {"shear about an origin", sheared, {1, 0, 1, 1}, {-0.5f, 0.0f}},
        // (x, y) -> (0.5 - (y - 0.5), 0.5 + (x - 0.5)) = (1 - y, x).
        {"quarter turn about the centre", turned, {0, 1, -1, 0}, {1.0f, 0.0f}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        float matrix[4];
        float offset[2];
        c.mTransform.Compose(matrix, offset);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.mMatrix[i], matrix[i], 1e-6f) << i;
        EXPECT_NEAR(c.mOffset[0], offset[0], 1e-6f);
        EXPECT_NEAR(c.mOffset[1], offset[1], 1e-6f);
    }
}

} // namespace
