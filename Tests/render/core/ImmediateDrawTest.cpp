// Immediate drawing and debug shapes: colour rules with and without gamma,
// keeping 16:9, billboard culling, arc and curve points, and the draws a call leaves in the frame:
// variant, primitives, blocks, built-in geometry, and the vertices that
// reach the d3d9 stand-in, with long lists cut at the 16-bit limits; and
// the draws executed through the effect cache onto the stand-in's device.

#include "GameEngine/render/core/DebugDraw.h"

#include "Platform/d3d9/Device.h"
#include "ImmediateDrawFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// ---- Pure rules -------------------------------------------------------------------

TEST(ImmediateDrawRules, SettingsDefaults) {
    // A default-constructed DrawSettings2D is ready to draw. Its blend mode 1 already matches a
    // state with blending on, its culling is off, and its sort key has all 64 bits set, the
    // largest value the field can hold.
    const DrawSettings2D flat;
    EXPECT_STREQ("Object", flat.mpName);
    EXPECT_EQ(~uint64_t(0), flat.mSortKey);
    EXPECT_EQ(5, flat.mPassType);
    EXPECT_EQ(1, flat.mBlendMode);
    EXPECT_EQ(1u, flat.mRenderState.GetValue(eRenderState_BlendEnable));
    EXPECT_EQ(0u, flat.mRenderState.GetValue(eRenderState_CullMode));
    DrawSettings2D changed = flat;
    // The value 9 is a marker written behind the settings' back. It survives SetBlendMode(1),
    // because 1 is already the stored mode and the call leaves the state alone. Going to 0 changes
    // the stored mode, so the state is rewritten and blending goes off. Code that edits the state
    // by hand can therefore rely on its edit lasting only while the mode stays the same.
    changed.mRenderState.SetValue(eRenderState_SrcBlend, 9);
    changed.SetBlendMode(1);   // the stored mode: the state is left alone
    EXPECT_EQ(9u, changed.mRenderState.GetValue(eRenderState_SrcBlend));
    changed.SetBlendMode(0);
    EXPECT_EQ(0u, changed.mRenderState.GetValue(eRenderState_BlendEnable));
    EXPECT_EQ(0, changed.mBlendMode);
    const DrawSettings3D shape;
    // The 3D settings are compared with the untouched flat settings, not with the changed copy, so
    // both kinds must start from one and the same render state.
    EXPECT_TRUE(shape.mRenderState == flat.mRenderState);
    EXPECT_TRUE(shape.mWorldMatrix.IsIdentity(1e-6f));
}

// Two conversions of one colour are checked side by side: ConvertDrawColor gives the floats a
// shader reads and follows the gamma flag, while ColorToVertexColor packs bytes for vertices and
// takes no flag.
TEST(ImmediateDrawRules, ColourRulesWithAndWithoutGamma) {
    struct ColourCase {
        Color mColor;
        bool mbGamma;
        Color mConverted;
        // Red sits in the lowest byte and alpha in the highest. Channels are clamped to 0..1,
        // scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 0x7F, 0.25 gives 63.75 and so
        // 0x3F, 0.999 gives 254.7 and so 0xFE. 1.5 ends as 0xFF, while -1 and NaN end as 0.
        uint32_t mPacked;   // bytes r, g, b, a
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5^2.2 = 0.2176376
    const ColourCase cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f}, true, {0.2176376f, 0.2176376f, 0.2176376f, 0.5f}, 0x7F7F7F7F},
        {{0.5f, 0.5f, 0.5f, 0.5f}, false, {0.5f, 0.5f, 0.5f, 0.5f}, 0x7F7F7F7F},
        {{1.0f, 0.0f, 0.25f, 1.0f}, true, {1.0f, 0.0f, 0.0473661f, 1.0f}, 0xFF3F00FF},
        {{1.5f, -1.0f, nan, 0.999f}, false, {1.5f, -1.0f, nan, 0.999f}, 0xFE0000FF},
    };
    for (const ColourCase& c : cases) {
        // Without gamma the colour passes through unclamped, even 1.5, -1 and NaN. With gamma only
        // r, g and b are raised to 2.2, and alpha keeps its value.
        const Color converted = ConvertDrawColor(c.mColor, c.mbGamma);
        for (int i = 0; i < 4; ++i) {
            const float expected = (&c.mConverted.r)[i];
            const float actual = (&converted.r)[i];
            // NaN is never near anything, itself included, so an expected NaN needs its own check.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(actual));
            else
                EXPECT_NEAR(expected, actual, 1e-6f) << i;
        }
        // The packed value is made from the original colour, not the converted one: the 0.25 of
        // the gamma case still packs to 0x3F.
        EXPECT_EQ(c.mPacked, ColorToVertexColor(c.mColor));
    }
}

// Only the horizontal range reacts to the aspect. It is centred on 0.5 and as wide as the target's
// aspect divided by 16:9. For 800 by 600 that is 1.3333 / 1.7778 = 0.75, so 0.125 to 0.875; for
// 3200 by 900 it is 2, so -0.5 to 1.5. A flip just swaps top and bottom.
TEST(ImmediateDrawRules, Keeping16x9) {
    struct AspectCase {
        const char* mpName;
        bool mbKeep;
        bool mbFlip;
        int32_t mWidth, mHeight;
        FullScreenProjection mExpected;
    };
    const AspectCase cases[] = {
        {"not kept", false, false, 800, 600, {0.0f, 1.0f, 0.0f, 1.0f}},
        {"16:9 kept", true, false, 1920, 1080, {0.0f, 1.0f, 0.0f, 1.0f}},
        {"4:3 crops the sides", true, false, 800, 600, {0.125f, 0.875f, 0.0f, 1.0f}},
        {"twice 16:9 fills the middle half", true, false, 3200, 900, {-0.5f, 1.5f, 0.0f, 1.0f}},
        {"flipped", false, true, 800, 600, {0.0f, 1.0f, 1.0f, 0.0f}},
        {"no viewport", true, false, 0, 0, {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A 0 by 0 viewport has no aspect to divide, so keeping 16:9 must fall back to the full 0
        // to 1 range there.
        const FullScreenProjection p = ComputeFullScreenProjection(c.mbKeep, c.mbFlip, c.mWidth, c.mHeight);
        EXPECT_NEAR(c.mExpected.mLeft, p.mLeft, 1e-5f);
        EXPECT_NEAR(c.mExpected.mRight, p.mRight, 1e-5f);
        EXPECT_EQ(c.mExpected.mTop, p.mTop);
        EXPECT_EQ(c.mExpected.mBottom, p.mBottom);
    }
}

// Positions are fractions of the target and sizes are pixels, so -0.1 across 1,000 pixels is x =
// -100. A billboard 100 wide then ends exactly at 0 and still counts as visible, while one
// starting exactly at the right or bottom edge does not. Vertically, -0.1 of 500 is -50, and 40
// high ends at -10, outside.
TEST(ImmediateDrawRules, BillboardCulling) {
    struct CullCase {
        const char* mpName;
        Vector2 mPosition;
        Vector2 mSize;
        // In radians. The turned case is kept although its corners stay outside: its centre is at
        // x = -70 and its half diagonal is about 30.4 pixels. The test for turned billboards is
        // thus wider than their exact outline, and may keep one that shows nothing.
        float mAngle;
        bool mbVisible;
    };
    // A 1,000 by 500 target.
    const CullCase cases[] = {
        {"inside", {0.5f, 0.5f}, {10, 10}, 0.0f, true},
        {"at the right edge", {1.0f, 0.5f}, {10, 10}, 0.0f, false},
        {"at the bottom edge", {0.5f, 1.0f}, {10, 10}, 0.0f, false},
        {"narrow, left of the target", {-0.1f, 0.0f}, {50, 10}, 0.0f, false},
        {"wide, reaching in", {-0.1f, 0.0f}, {200, 10}, 0.0f, true},
        {"exactly reaching the edge", {-0.1f, 0.0f}, {100, 10}, 0.0f, true},
        {"unturned, 60 wide at -100", {-0.1f, 0.0f}, {60, 10}, 0.0f, false},
        {"turned, 60 wide at -100", {-0.1f, 0.0f}, {60, 10}, 0.3f, true},
        {"above the target", {0.5f, -0.1f}, {10, 40}, 0.0f, false},
    };
    for (const CullCase& c : cases)
        EXPECT_EQ(c.mbVisible, IsBillboardVisible(c.mPosition, c.mSize, c.mAngle, 1000, 500)) << c.mpName;
}

// Multiplies the point as a row vector, with the translation in row 3. The fourth column is
// ignored and there is no divide by w, so this suits only matrices without perspective.
Vector3 MapPoint(const Matrix4& m, const Vector3& p) {
    return Vector3(p.x * m.At(0, 0) + p.y * m.At(1, 0) + p.z * m.At(2, 0) + m.At(3, 0),
                   p.x * m.At(0, 1) + p.y * m.At(1, 1) + p.z * m.At(2, 1) + m.At(3, 1),
                   p.x * m.At(0, 2) + p.y * m.At(1, 2) + p.z * m.At(2, 2) + m.At(3, 2));
}

// A tolerance of 0 asks for exact equality, which some callers use where no rounding is expected.
void ExpectNearPoint(const Vector3& expected, const Vector3& actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The position names the unturned top left corner, but the turn is about the centre, here (130,
// 60). The unit-quad corner (0, 0) lies at (-30, -10) from it, goes to (-10, 30) and lands on
// (120, 90).
TEST(ImmediateDrawRules, BillboardsTurnAboutTheirCentre) {
    struct CornerCase {
        float mAngle;
        Vector3 mQuad;       // a unit-quad corner
        Vector3 mExpected;   // in pixels, for 60 by 20 at (100, 50)
    };
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    const CornerCase cases[] = {
        {0.0f, {0, 0, 0}, {100, 50, 0}},
        {0.0f, {1, 1, 0}, {160, 70, 0}},
        {quarter, {0.5f, 0.5f, 0}, {130, 60, 0}},   // the centre stays
        // Turned a quarter about -Z: (x, y) about the centre goes to (y, -x).
        {quarter, {0, 0, 0}, {120, 90, 0}},
        {quarter, {1, 0, 0}, {120, 30, 0}},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.mAngle);
        ExpectNearPoint(c.mExpected, MapPoint(ComputeBillboardMatrix(100, 50, {60, 20}, c.mAngle), c.mQuad));
    }
}

// Point i lies at start + i * (end - start) / 32 degrees, measured from +Z towards -X, so its
// position is (-sin, 0, cos). From 0 to 360, index 8 is 90 degrees and gives (-1, 0, 0); from 0 to
// 90, index 16 is 45 degrees.
TEST(DebugDrawRules, ArcPoints) {
    struct ArcCase {
        float mStart, mEnd;
        uint32_t mIndex;
        Vector3 mPoint;
    };
    const ArcCase cases[] = {
        {0, 360, 0, {0, 0, 1}},    {0, 360, 8, {-1, 0, 0}}, {0, 360, 16, {0, 0, -1}},
        {0, 360, 24, {1, 0, 0}},   {0, 360, 32, {0, 0, 1}}, {10, 350, 0, {-0.1736482f, 0, 0.9848078f}},
        {10, 350, 32, {0.1736482f, 0, 0.9848078f}},          {0, 90, 16, {-0.7071068f, 0, 0.7071068f}},
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.mIndex);
        Vector3 points[kArcPointCount];
        ComputeArcPoints(points, c.mStart, c.mEnd);
        // Points come out on the unit circle; callers scale them by the radius through the world
        // matrix.
        ExpectNearPoint(c.mPoint, points[c.mIndex]);
    }
}

// The four curve vectors are the coefficients of t^3, t^2, t and 1, in that order. With only the
// last one set, each point must equal it exactly.
TEST(DebugDrawRules, CurvePointsAndBoxMatrix) {
    Vector3 points[kCurvePointCount];
    ComputeCurvePoints(points, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}});
    for (const Vector3& point : points)
        ExpectNearPoint({1, 2, 3}, point, 0.0f);
    // x = t, y = t^3: 0, 0.05, ... 0.95 by repeated single-precision steps, then 1.
    ComputeCurvePoints(points, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}});
    // The last point is left out of this loop. Adding 0.05 over and over in floats drifts a
    // little, hence the tolerance here, while the end of the curve must be hit exactly and is
    // checked with none.
    for (uint32_t i = 0; i + 1 < kCurvePointCount; ++i)
        EXPECT_NEAR(0.05f * float(i), points[i].x, 1e-5f) << i;
    ExpectNearPoint({1, 1, 0}, points[20], 0.0f);

    // The matrix maps a cube from -1 to 1 onto the box, so its scale is half the box's size, (1,
    // 2, 3), and its translation is the box's centre.
    const Matrix4 box = ComputeBoxMatrix({0, 0, 0}, {2, 4, 6});
    ExpectNearPoint({1, 2, 3}, MapPoint(box, {0, 0, 0}), 0.0f);   // the centre
    ExpectNearPoint({2, 4, 6}, MapPoint(box, {1, 1, 1}), 0.0f);   // the maximum corner
}

// ---- Draws in a frame -------------------------------------------------------------

constexpr uint32_t kAlpha = kBlendFlag_Alpha;
constexpr uint32_t kVertexColor = kStaticFeature_VertexColor;

// The settings' colour goes to the shader through the Simple block and follows the gamma
// preference; the line colours go into the vertices as packed bytes and must be the same in both
// cases.
TEST_F(ImmediateDrawTest, LinesKeepVertexColoursAndConvertTheSettingsColour) {
    struct GammaCase {
        bool mbGamma;
        float mShaderColour;
    };
    const GammaCase cases[] = {{true, 0.2176376f}, {false, 0.5f}};
    const Line2D lines[2] = {{{1, 2}, {3, 4}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 0, 0, 1}},
                             {{5, 6}, {7, 8}, {0, 1, 0, 1}, {0, 0, 1, 0}}};
    for (const GammaCase& c : cases) {
        SCOPED_TRACE(c.mbGamma);
        // The pass keeps its draws between rounds, so it is emptied before each case; otherwise
        // the count of one below would fail from the second round on.
        mpPass->mDraws.Clear();
        // This preference is global to the process. The fixture saves it in SetUp and puts it back
        // in TearDown, so changing it here does not leak into other tests.
        RenderDevice::GetRenderPrefs().mbGammaCorrect = c.mbGamma;
        mSettings.mColor = {0.5f, 0.5f, 0.5f, 0.5f};
        DrawLines2D(*mpView, mSettings, lines, 2);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(1u, draws.size());
        const RenderInst* draw = draws[0];
        EXPECT_STREQ("DrawLines2D: Object", draw->mpLabel);
        ExpectVariant(draw, kEffectType_SceneSimple, kVertexColor, kAlpha);
        EXPECT_EQ(ePrimitive_LineList, draw->mPrimitiveType);
        EXPECT_EQ(2u, draw->mPrimitiveCount);
        // Two lines take four vertices, and the range is inclusive, so the last index is 3.
        EXPECT_EQ(3u, draw->mMaxVertexIndex);
        // One bit per bound parameter: 0x409 is bits 0, 3 and 10. Comparing the whole mask catches
        // an extra binding as well as a missing one.
        EXPECT_EQ(0x409u, GroupMask(draw));
        EXPECT_TRUE(draw->mRenderState == mSettings.mRenderState);
        const float* simple = Block(draw, eImmediateParameter_Simple);
        EXPECT_NEAR(c.mShaderColour, simple[0], 1e-6f);
        EXPECT_EQ(0.5f, simple[3]);
        const float* camera = Block(draw, eImmediateParameter_Camera);
        // Projection (offset 40 floats in): 2 / width, -2 / height, -1, 1.
        const Matrix4* projection = reinterpret_cast<const Matrix4*>(camera + 16 + 24);
        // Pixel x goes to 2x / 1000 - 1 and pixel y to 1 - 2y / 500. Pixel (0, 0) is therefore the
        // top left corner of clip space, and y grows downwards.
        EXPECT_FLOAT_EQ(2.0f / kWidth, projection->At(0, 0));
        EXPECT_FLOAT_EQ(-2.0f / kHeight, projection->At(1, 1));
        EXPECT_FLOAT_EQ(-1.0f, projection->At(3, 0));
        EXPECT_FLOAT_EQ(1.0f, projection->At(3, 1));

        // Mirrors the 12-byte layout the 2D lines upload, because the buffer is compared byte for
        // byte. A change to the vertex format has to be made here too.
        struct Vertex {
            float mX, mY;
            uint32_t mColor;
        };
        const Vertex expected[4] = {{1, 2, 0x7F7F7F7F}, {3, 4, 0xFF0000FF}, {5, 6, 0xFF00FF00}, {7, 8, 0x00FF0000}};
        EXPECT_EQ(0, std::memcmp(expected, UploadedVertices(draw), sizeof(expected)));
    }
}

// A line takes two vertices, so 32,767 lines make 65,534 of them. One more line would make 65,536,
// a count that no longer fits in 16 bits. 70,000 lines split into 32,767 + 32,767 + 4,466.
TEST_F(ImmediateDrawTest, LongLineListsAreCutAtTheSixteenBitLimit) {
    struct BatchCase {
        int32_t mCount;
        std::vector<uint32_t> mBatches;
    };
    const BatchCase cases[] = {
        {0, {}},
        {32767, {32767}},
        {32768, {32767, 1}},
        {70000, {32767, 32767, 4466}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.mCount);
        // At least one element is kept even for a count of 0, so data() points at a real line and
        // only the count can stop the draw.
        std::vector<Line2D> lines(size_t(std::max(c.mCount, 1)));
        std::vector<Line3D> lines3D(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // Each line's end carries its own index as x, which later shows which source line a
            // batch ends with. Floats hold whole numbers up to 2^24 exactly, far above 70,000.
            lines[i].mEnd = {float(i), 0.0f};
            lines3D[i].mEnd = {float(i), 0.0f, 0.0f};
        }
        // Form 0 draws 2D lines straight into the pass; form 1 draws 3D lines through the view,
        // which has to find the pass itself. Both must cut at the same places.
        for (int32_t form = 0; form < 2; ++form) {
            mpPass->mDraws.Clear();
            if (form == 0)
                DrawLines2D(*mpPass, mSettings, lines.data(), c.mCount);
            else
                DrawLines(*mpView, DrawSettings3D(), lines3D.data(), c.mCount);
            const std::vector<RenderInst*> draws = Draws();
            ASSERT_EQ(c.mBatches.size(), draws.size()) << form;
            uint32_t first = 0;
            for (size_t i = 0; i < draws.size(); ++i) {
                EXPECT_EQ(c.mBatches[i], draws[i]->mPrimitiveCount);
                EXPECT_LE(draws[i]->mMaxVertexIndex, 0xFFFFu);
                // The batch's last line ends at its own index.
                const uint8_t* bytes = UploadedVertices(draws[i]);
                // A 2D vertex is two floats and a packed colour, 12 bytes; a 3D vertex has a third
                // float and takes 16.
                const uint32_t stride = form == 0 ? 12 : 16;
                float lastX = 0;
                // Vertex 2n - 1 is the end of the batch's last line, and x is its first float. For
                // 32,768 lines the second batch holds one line, so vertex 1 must read 32,767. A
                // batch that restarted from the first line would read 0.
                std::memcpy(&lastX, bytes + (2 * c.mBatches[i] - 1) * stride, sizeof(float));
                EXPECT_EQ(float(first + c.mBatches[i] - 1), lastX);
                first += c.mBatches[i];
            }
        }
    }
}

// 21,845 triangles take 65,535 vertices, with 65,534 as the last index. The 21,846th would need
// 65,538, so it goes into a draw of its own.
TEST_F(ImmediateDrawTest, TrianglesAreCutToo) {
    std::vector<Triangle3D> triangles(21846);
    DrawTriangles(*mpView, DrawSettings3D(), triangles.data(), int32_t(triangles.size()));
    const std::vector<RenderInst*> draws = Draws();
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(21845u, draws[0]->mPrimitiveCount);
    EXPECT_EQ(65534u, draws[0]->mMaxVertexIndex);
    EXPECT_EQ(1u, draws[1]->mPrimitiveCount);
    ExpectVariant(draws[0], kEffectType_SceneSimple, kVertexColor, kAlpha);
    EXPECT_STREQ("DrawTriangles: Object", draws[0]->mpLabel);
}

// A culled billboard must leave no draw at all in the pass, not an empty one.
TEST_F(ImmediateDrawTest, BillboardsUseTheUnitQuadOrNothing) {
    struct BillboardCase {
        Vector2 mPosition;
        float mWidth;
        float mAngle;
        bool mbDrawn;
    };
    const BillboardCase cases[] = {
        {{1.0f, 0.5f}, 10, 0.0f, false},
        {{-0.1f, 0.0f}, 50, 0.0f, false},
        {{-0.1f, 0.0f}, 200, 0.0f, true},
        {{-0.1f, 0.0f}, 60, 0.0f, false},
        {{-0.1f, 0.0f}, 60, 0.5f, true},
    };
    mSettings.mpName = "Card";
    for (const BillboardCase& c : cases) {
        SCOPED_TRACE(c.mWidth);
        mpPass->mDraws.Clear();
        DrawBillboard(*mpView, mSettings, c.mPosition, {c.mWidth, 20}, c.mAngle);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(c.mbDrawn ? 1u : 0u, draws.size());
        if (!c.mbDrawn)
            continue;
        EXPECT_STREQ("DrawBillboad: Card", draws[0]->mpLabel);
        EXPECT_EQ(Mesh(eBuiltInMesh_UnitQuad), draws[0]->mpVertexState);
        // The draw has to mark the shared quad as used in its frame. The Mesh helper asks with
        // frame 0, which cannot raise the mark, so the 7 read here came from DrawBillboard.
        EXPECT_EQ(uint32_t(kFrame), Mesh(eBuiltInMesh_UnitQuad)->GetLastUsedFrame());
        EXPECT_EQ(ePrimitive_TriangleStrip, draws[0]->mPrimitiveType);
        EXPECT_EQ(2u, draws[0]->mPrimitiveCount);
        EXPECT_EQ(0x409u, GroupMask(draws[0]));
        ExpectVariant(draws[0], kEffectType_SceneSimple, 0, kAlpha);
        const float* object = Block(draws[0], eImmediateParameter_Object);
        // Column 0 of the world matrix: for angle 0, (width, 0, 0, x).
        if (c.mAngle == 0.0f) {
            // The block holds the matrix column by column, so the x translation is float 3: -0.1
            // of the 1,000 pixel width is -100. A turned quad mixes width and height in these
            // floats and is not checked.
            EXPECT_EQ(c.mWidth, object[0]);
            EXPECT_EQ(-100.0f, object[3]);
        }
    }
}

// Draws of one pass share a camera block and a label while they read the
// same; what differs gets its own.
TEST_F(ImmediateDrawTest, BillboardsOfAPassShareOnlyWhatIsTheSame) {
    // Each row is compared with the draw just before it, so the order of the rows matters: moving
    // one changes what its neighbours should expect.
    struct ShareCase {
        const char* mName;
        int32_t mWidth;
        bool mbSameCamera;
        bool mbSameLabel;
    };
    const ShareCase cases[] = {
        {"Card", kWidth, true, true},
        {"Card", kWidth / 2, false, true},
        {"Cart", kWidth / 2, true, false},   // the same buffer, other text
        {"Car", kWidth / 2, true, false},
        {"Car", kWidth, false, true},
    };
    // One buffer is rewritten in place, so the name's address is the same for every draw. Sharing
    // a label by address would give "Cart" the label of "Card"; the text has to be compared. "Car"
    // after "Cart" also catches a comparison that stops at the end of the shorter name.
    char name[8] = "Card";
    mSettings.mpName = name;
    DrawBillboard(*mpPass, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.mName);
        std::strcpy(name, c.mName);
        mSettings.mTargetWidth = c.mWidth;
        // Taken before the next draw is added, since Draws() puts the newest draw last.
        const RenderInst* before = Draws().back();
        DrawBillboard(*mpPass, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
        const RenderInst* draw = Draws().back();
        // Sharing means the same address, not equal contents, so pointers are compared.
        EXPECT_EQ(c.mbSameCamera,
                  Block(draw, eImmediateParameter_Camera) == Block(before, eImmediateParameter_Camera));
        EXPECT_EQ(c.mbSameLabel, draw->mpLabel == before->mpLabel);
        EXPECT_EQ(std::string("DrawBillboad: ") + c.mName, draw->mpLabel);
        // The world belongs to one draw. Even two billboards with equal matrices get separate
        // Object blocks.
        EXPECT_NE(Block(draw, eImmediateParameter_Object), Block(before, eImmediateParameter_Object));
        // Projection x scale (offset 40 floats in): 2 / width.
        EXPECT_FLOAT_EQ(2.0f / float(c.mWidth), Block(draw, eImmediateParameter_Camera)[40]);
    }
}

// A program trimmed after a draw of the pass used it is requested again by
// the next draw, not taken as still ready.
TEST_F(ImmediateDrawTest, ATrimmedProgramIsRequestedAgain) {
    DrawBillboard(*mpPass, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
    // Finishes the program's job, so the draw that follows meets a program that is already ready.
    Process();
    DrawBillboard(*mpPass, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
    K3EffectProgram* const program = Draws().back()->mpProgram;
    ASSERT_NE(nullptr, program);
    ASSERT_EQ(eProgramState_Ready, program->mState.load());
    // The frame passed is one past the age limit counted from the draws' frame, which makes the
    // program old enough to go. Its object stays and only its state falls back to Known, so
    // pointers held by earlier draws remain valid.
    GetEffectCache()->Trim(kFrame + K3EffectCache::kTrimAgeFrames + 1, 0);
    ASSERT_EQ(eProgramState_Known, program->mState.load());
    DrawBillboard(*mpPass, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
    EXPECT_EQ(program, Draws().back()->mpProgram);
    // The draw alone must already have moved the state on. Only then does Process have a job to
    // finish and bring the program back to ready.
    EXPECT_NE(eProgramState_Known, program->mState.load());
    Process();
    EXPECT_EQ(eProgramState_Ready, program->mState.load());
}

TEST_F(ImmediateDrawTest, FullScreenRectsDrawWithoutDepthOrCulling) {
    // Turning blending off shows twice below: in the render state, and in the program's dynamic
    // mask, which is 0 where the other draws have the alpha flag.
    mSettings.SetBlendMode(0);
    DrawFullScreenRect(*mpPass, mSettings, true, false);
    const std::vector<RenderInst*> draws = Draws();
    ASSERT_EQ(1u, draws.size());
    const K3RenderStateBlock& state = draws[0]->mRenderState;
    EXPECT_EQ(0u, state.GetValue(eRenderState_CullMode));
    EXPECT_EQ(0u, state.GetValue(eRenderState_ZEnable));
    EXPECT_EQ(0u, state.GetValue(eRenderState_ZWrite));
    EXPECT_EQ(3u, state.GetValue(eRenderState_ZFunc));
    EXPECT_EQ(0u, state.GetValue(eRenderState_BlendEnable));
    ExpectVariant(draws[0], kEffectType_SceneSimple, 0, 0);
    EXPECT_EQ(ePrimitive_TriangleStrip, draws[0]->mPrimitiveType);
}

// An arc from 350 to 10 is drawn from 10 to 350, the long way round, and not across 0. Only a full
// turn takes a built-in mesh; 359.9 degrees still builds its own vertices.
TEST_F(ImmediateDrawTest, ArcsSwapTheirAnglesAndUseTheBuiltInsForFullTurns) {
    struct ArcCase {
        const char* mpName;
        int32_t mMode;
        float mStart, mEnd;
        int32_t mMesh;   // -1: dynamic vertices
        uint16_t mType;
        Vector3 mFirstPoint;
    };
    const ArcCase cases[] = {
        {"reversed outline", 1, 350, 10, -1, ePrimitive_LineStrip, {-0.1736482f, 0, 0.9848078f}},
        {"full outline", 1, 0, 360, eBuiltInMesh_Circle, ePrimitive_LineStrip, {}},
        {"almost full outline", 1, 0, 359.9f, -1, ePrimitive_LineStrip, {0, 0, 1}},
        {"full disc", 0, 0, 360, eBuiltInMesh_Disc, ePrimitive_TriangleFan, {}},
        {"filled arc starts at the centre", 0, 0, 90, -1, ePrimitive_TriangleFan, {0, 0, 0}},
        {"another mode", 2, 0, 90, -1, 0, {0, 0, 1}},
    };
    DrawSettings3D settings;
    settings.mpName = "Ring";
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mpPass->mDraws.Clear();
        DrawArc(*mpView, settings, c.mMode, 2.0f, c.mStart, c.mEnd);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(1u, draws.size());
        const RenderInst* draw = draws[0];
        EXPECT_STREQ("DrawArc: Ring", draw->mpLabel);
        // Bit 0 of the 2D draws' mask 0x409 is absent here: an arc drawn with 3D settings binds
        // one parameter fewer.
        EXPECT_EQ(0x408u, GroupMask(draw));
        // The radius is only in the world matrix. The vertices stay on the unit circle, which is
        // why the expected first points below have length 1 for a radius of 2.
        EXPECT_EQ(2.0f, Block(draw, eImmediateParameter_Object)[0]);
        EXPECT_EQ(c.mType, draw->mPrimitiveType);
        // A mode that is neither filled nor outline leaves the primitive type at 0, though a draw
        // is still added; its primitive count is not checked.
        if (c.mType != 0) {
            EXPECT_EQ(32u, draw->mPrimitiveCount);
        }
        if (c.mMesh >= 0) {
            EXPECT_EQ(Mesh(c.mMesh), draw->mpVertexState);
            // The circle is a strip of 33 points, last index 32. The disc is a fan with the centre
            // in front, so its last index is 33.
            EXPECT_EQ(c.mMesh == eBuiltInMesh_Circle ? 32u : 33u, draw->mMaxVertexIndex);
            // Built-in meshes are not uploaded by the draw, so there is no first point to read
            // back.
            continue;
        }
        // Outline and filled arcs report the same range, although a strip of 32 lines walks 33
        // vertices and a fan of 32 triangles walks 34.
        EXPECT_EQ(33u, draw->mMaxVertexIndex);
        Vector3 first;
        std::memcpy(&first, UploadedVertices(draw), sizeof(first));
        ExpectNearPoint(c.mFirstPoint, first);
    }
}

TEST_F(ImmediateDrawTest, BuiltInShapesAndTheirCopies) {
    struct ShapeCase {
        const char* mpName;
        int32_t mShape;   // 0 box, 1 sphere, 2 arrow, 3 axis
        int32_t mMode;
        int32_t mMesh;
        // One entry per draw, in the order added. A wire box is four strips of three lines,
        // starting at indices 0, 4, 8 and 12, twelve edges in all; an arrow is one line and then
        // four triangles from index 2. An empty list means the mode draws nothing.
        std::vector<std::array<uint32_t, 3>> mParts;   // type, start, count
        uint32_t mStatic;
        uint32_t mLastVertex;
    };
    const ShapeCase cases[] = {
        // Both boxes index their eight corners only.
        {"solid box", 0, 0, eBuiltInMesh_SolidBox, {{4, 0, 12}}, 0, 7},
        {"wire box", 0, 1, eBuiltInMesh_WireBox, {{3, 0, 3}, {3, 4, 3}, {3, 8, 3}, {3, 12, 3}}, 0, 7},
        {"box of another mode", 0, 3, -1, {}, 0, 0},
        {"wire sphere", 1, 1, eBuiltInMesh_WireSphere, {{2, 0, 400}}, 0, 230},
        {"solid sphere", 1, 0, -1, {}, 0, 0},
        {"arrow", 2, 0, eBuiltInMesh_Arrow, {{3, 0, 1}, {4, 2, 4}}, 0, 13},
        {"axes", 3, 0, eBuiltInMesh_Axes, {{2, 0, 3}}, kVertexColor, 5},
    };
    DrawSettings3D settings;
    // A translation in the settings shows the order of the matrices: the box's own centre x of 1
    // comes first and the 10 is added after it, giving 11.
    settings.mWorldMatrix.SetTranslation({10, 0, 0});
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mpPass->mDraws.Clear();
        switch (c.mShape) {
        case 0: DrawBox(*mpView, settings, c.mMode, {0, 0, 0}, {2, 4, 6}); break;
        case 1: DrawSphereRadius(*mpView, settings, c.mMode, 3.0f); break;
        case 2: DrawArrow(*mpView, settings, 2.0f); break;
        default: DrawAxis(*mpView, settings, 2.0f); break;
        }
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(c.mParts.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            // Rows with mesh -1 have no parts, so the loop never asks for that slot.
            EXPECT_EQ(Mesh(c.mMesh), draws[i]->mpVertexState);
            EXPECT_EQ(c.mParts[i][0], draws[i]->mPrimitiveType);
            EXPECT_EQ(c.mParts[i][1], draws[i]->mStartIndex);
            EXPECT_EQ(c.mParts[i][2], draws[i]->mPrimitiveCount);
            EXPECT_EQ(c.mLastVertex, draws[i]->mMaxVertexIndex);
            ExpectVariant(draws[i], kEffectType_SceneSimple, c.mStatic, kAlpha);
        }
        if (c.mShape == 0 && !draws.empty()) {
            // Scale (1, 2, 3), centre (1, 2, 3), then the settings' translation.
            const float* world = Block(draws[0], eImmediateParameter_Object);
            EXPECT_EQ(1.0f, world[0]);
            EXPECT_EQ(11.0f, world[3]);
            EXPECT_EQ(2.0f, world[5]);
            EXPECT_EQ(3.0f, world[10]);
            EXPECT_EQ(3.0f, world[11]);
        }
    }
}

// The clip feature stays off for the plane (0, 1, 0, 0) and comes on for (0, 1, 0, -1). In both
// cases the plane itself is still written to the Simple block, after the four floats of the
// colour, so its last value is float 7.
TEST_F(ImmediateDrawTest, ClipPlanesAndMissingPasses) {
    struct ClipCase {
        float mPlane[4];
        int32_t mPassType;
        bool mbDrawn;
        uint32_t mDynamic;
    };
    const ClipCase cases[] = {
        {{0, 1, 0, 0}, 5, true, kAlpha},
        {{0, 1, 0, -1}, 5, true, kAlpha | kDynamicFeature_ClipPlane},
        {{0, 1, 0, -1}, 6, false, 0},   // the view has no such pass
    };
    // Only the constant term is set, so all the points coincide and each uploaded vertex can be
    // checked against one value.
    const CubicCurve curve = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}};
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.mDynamic);
        mpPass->mDraws.Clear();
        DrawSettings3D settings;
        std::copy_n(c.mPlane, 4, settings.mClipPlane);
        settings.mPassType = c.mPassType;
        DrawCurve(*mpView, settings, curve);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(c.mbDrawn ? 1u : 0u, draws.size());
        if (!c.mbDrawn)
            continue;
        ExpectVariant(draws[0], kEffectType_SceneSimple, 0, c.mDynamic);
        EXPECT_EQ(c.mPlane[3], Block(draws[0], eImmediateParameter_Simple)[7]);
        EXPECT_EQ(ePrimitive_LineStrip, draws[0]->mPrimitiveType);
        // 21 points make a strip of 20 lines.
        EXPECT_EQ(20u, draws[0]->mPrimitiveCount);
        Vector3 points[kCurvePointCount];
        // Curve vertices are bare positions without a colour, matching the static mask of 0, so
        // they can be copied straight into an array of Vector3.
        std::memcpy(points, UploadedVertices(draws[0]), sizeof(points));
        for (const Vector3& point : points)
            ExpectNearPoint({1, 2, 3}, point, 0.0f);
    }
}

TEST_F(ImmediateDrawTest, NoEffectDrawsNothing) {
    // A cache without the simple effects.
    K3EffectCache::Shutdown();
    // A new, empty cache takes the old one's place because the draws below look up their effects
    // in it and TearDown shuts a cache down. The built-in meshes stay, so the missing effects are
    // the one reason nothing is drawn.
    K3EffectCache::Create();
    const Line2D line = {};
    DrawLines2D(*mpPass, mSettings, &line, 1);
    DrawBillboard(*mpPass, mSettings, {0.5f, 0.5f}, {10, 10}, 0.0f);
    DrawFullScreenRect(*mpPass, mSettings, false, false);
    DrawBox(*mpView, DrawSettings3D(), kDebugDrawOutline, {0, 0, 0}, {1, 1, 1});
    // Each call has to give up before adding to the pass; a draw without a program must not be
    // left behind.
    EXPECT_EQ(0, mpPass->mDraws.GetCount());
}

// Executed as the render thread executes a pass: each draw through the
// effect cache onto the device, which logs what it was asked to draw.
TEST_F(ImmediateDrawTest, LinesAndBoxesReachTheDeviceAsDraws) {
    using d3d9::DeviceCall;
    using d3d9::DeviceCallKind;
    struct DrawCase {
        const char* mName;
        // A plain function pointer is enough because the lambdas capture nothing; all they need
        // comes in as arguments.
        void (*mDraw)(RenderView& view, const DrawSettings2D& settings);
        DeviceCallKind mKind;
        uint32_t mType;            // D3DPT_ numbering
        uint32_t mPrimitives;
    };
    const DrawCase cases[] = {
        {"2D lines",
         [](RenderView& view, const DrawSettings2D& settings) {
             const Line2D lines[3] = {{{0, 0}, {10, 10}, {1, 0, 0, 1}, {1, 0, 0, 1}},
                                      {{10, 10}, {20, 0}, {0, 1, 0, 1}, {0, 1, 0, 1}},
                                      {{20, 0}, {30, 10}, {0, 0, 1, 1}, {0, 0, 1, 1}}};
             DrawLines2D(view, settings, lines, 3);
         },
         DeviceCallKind::DrawPrimitive, ePrimitive_LineList, 3},
        {"solid box",
         [](RenderView& view, const DrawSettings2D&) {
             DrawBox(view, DrawSettings3D(), kDebugDrawFilled, {0, 0, 0}, {1, 2, 3});
         },
         DeviceCallKind::DrawIndexedPrimitive, ePrimitive_TriangleList, 12},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mpPass->mDraws.Clear();
        c.mDraw(*mpView, mSettings);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(1u, draws.size());
        std::vector<DeviceCall> drawCalls;
        // The log also holds the state, shader and buffer calls made for the draw, so only the two
        // drawing calls are kept. Exactly one must remain.
        for (const DeviceCall& call : DeviceCallsOf(*draws[0])) {
            if (call.mKind == DeviceCallKind::DrawPrimitive || call.mKind == DeviceCallKind::DrawIndexedPrimitive)
                drawCalls.push_back(call);
        }
        ASSERT_EQ(1u, drawCalls.size());
        EXPECT_EQ(c.mKind, drawCalls[0].mKind);
        // For a draw call the log keeps the primitive type in mIndex and the primitive count in
        // mValue. The box's count of 12 is two triangles for each of its six faces.
        EXPECT_EQ(c.mType, drawCalls[0].mIndex);
        EXPECT_EQ(c.mPrimitives, drawCalls[0].mValue);
    }
}

} // namespace
