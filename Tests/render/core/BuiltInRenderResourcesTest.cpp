// The built-in geometry as written into its buffers, checked against tables
// worked out by hand; what a second creation keeps and replaces; the dynamic
// draw pool over the shared quads; and the lookup textures bound by mask.

#include "GameEngine/render/core/BuiltInRenderResources.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "DeviceContextFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// The base fixture's SetUp runs before the built-in resources are created, and its TearDown runs
// after they are released, so the resources live entirely inside what the base class sets up. Both
// overrides have to call the base themselves, in that order.
class BuiltInGeometryTest : public DeviceContextTest {
protected:
    void SetUp() override {
        DeviceContextTest::SetUp();
        CreateBuiltInRenderResources();
    }
    void TearDown() override {
        // SecondCreationReplacesOnlyTheQuads has already released everything when this runs, so
        // release has to accept being called twice in a row.
        ReleaseBuiltInRenderResources();
        DeviceContextTest::TearDown();
    }
};

// Gives null for a slot without a state, so a test can stop on ASSERT_NE before it touches the
// buffer. Only stream 0 is looked at.
K3MeshBuffer* VertexBufferOf(int32_t slot) {
    K3MeshVertexState* const state = GetBuiltInVertexState(slot, 1);
    return state ? state->GetVertexBuffer(0) : nullptr;
}

// The count is in floats, not vertices, and nothing checks it against the buffer: the caller must
// keep count * 4 bytes within what the buffer holds. The sphere, for example, passes 231 * 3 for
// its 231 three-float points.
std::vector<float> FloatsOf(K3MeshBuffer* buffer, uint32_t count) {
    std::vector<float> out(count);
    std::memcpy(out.data(), buffer->GetCPUData(), count * sizeof(float));
    return out;
}

// Takes the length from the buffer itself and reads two bytes per index, so it suits 16-bit index
// buffers only.
std::vector<uint16_t> IndicesOf(K3MeshBuffer* buffer) {
    std::vector<uint16_t> out(buffer->mCount);
    std::memcpy(out.data(), buffer->GetCPUData(), out.size() * sizeof(uint16_t));
    return out;
}

// The size check comes first because the loop indexes both vectors by the expected size. A failed
// ASSERT leaves only this helper; the calling test carries on.
void ExpectNear(const std::vector<float>& expected, const std::vector<float>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-6f) << "float " << i;
}

// Slots with a fixed, small vertex table: vertex count, stride and every
// float (colours as their words' bit patterns are checked apart).
TEST_F(BuiltInGeometryTest, SmallSlotsHoldTheirTables) {
    // The float count is vertices * stride / 4, so each table covers its whole buffer: 4 * 24 / 4
    // = 24 for the full-screen quad, 14 * 12 / 4 = 42 for the arrow.
    struct SlotCase {
        int32_t mSlot;
        uint32_t mVertices;
        uint32_t mStride;
        std::vector<float> mFloats;
    };
    // A full-screen vertex is x, y, z, then a coordinate pair whose second value falls as y rises
    // (y -1 gives 1, y 1 gives 0), then the vertex's own number 0 to 3. The arrow is two shaft
    // points followed by four triangles that each end in the tip (0, 0, 1): 2 + 4 * 3 = 14. A box
    // corner's number spells its signs, x in bit 2, y in bit 1, z in bit 0: corner 6 is 110, so
    // (1, 1, -1).
    const SlotCase cases[] = {
        {eBuiltInMesh_QuadCorners, 4, 8, {-1, -1, 1, -1, 1, 1, -1, 1}},
        {eBuiltInMesh_UnitQuad, 4, 16, {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1}},
        {eBuiltInMesh_FullScreenQuad, 4, 24,
         {-1, -1, 0.5f, 0, 1, 0, -1, 1, 0.5f, 0, 0, 1, 1, -1, 0.5f, 1, 1, 2, 1, 1, 0.5f, 1, 0, 3}},
        {eBuiltInMesh_BoxCorners, 8, 12,
         {-1, -1, -1, -1, -1, 1, -1, 1, -1, -1, 1, 1, 1, -1, -1, 1, -1, 1, 1, 1, -1, 1, 1, 1}},
        {eBuiltInMesh_Arrow, 14, 12,
         {0, 0, 0, 0, 0, 0.75f,
          -0.075f, -0.075f, 0.75f, -0.075f, 0.075f, 0.75f, 0, 0, 1,
          0.075f, -0.075f, 0.75f, 0.075f, 0.075f, 0.75f, 0, 0, 1,
          -0.075f, 0.075f, 0.75f, 0.075f, 0.075f, 0.75f, 0, 0, 1,
          -0.075f, -0.075f, 0.75f, 0.075f, -0.075f, 0.75f, 0, 0, 1}},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.mSlot);
        K3MeshBuffer* const buffer = VertexBufferOf(c.mSlot);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(c.mVertices, buffer->mCount);
        EXPECT_EQ(c.mStride, buffer->mStride);
        // Compared with ==, without a tolerance, so a table value has to be the very same float;
        // only 0 and -0 pass for each other.
        EXPECT_EQ(c.mFloats, FloatsOf(buffer, uint32_t(c.mFloats.size())));
        EXPECT_NE(buffer->GetPlatformBuffer(), nullptr) << "uploaded to the device";
    }
    EXPECT_EQ(GetBuiltInVertexState(2, 1), nullptr) << "slot 2 is never filled";
}

// Each axis from its end to the origin, in opaque red, green and blue: bytes R, G, B, A.
TEST_F(BuiltInGeometryTest, AxesAreColouredLines) {
    K3MeshBuffer* const buffer = VertexBufferOf(eBuiltInMesh_Axes);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(6u, buffer->mCount);
    ASSERT_EQ(16u, buffer->mStride);
    // Each 16-byte vertex is three floats followed by four colour bytes at offset 12. The two
    // ASSERTs above keep the reads below inside the buffer and in step with that layout.
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetCPUData());
    const float ends[6][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const uint8_t colours[6][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255},
                                   {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};
    for (int v = 0; v < 6; ++v) {
        float position[3];
        // Copied out rather than read through a cast pointer, since the data is addressed here as
        // bytes.
        std::memcpy(position, bytes + v * 16, sizeof(position));
        EXPECT_TRUE(std::equal(position, position + 3, ends[v])) << v;
        EXPECT_TRUE(std::equal(bytes + v * 16 + 12, bytes + v * 16 + 16, colours[v])) << v;
    }
}

TEST_F(BuiltInGeometryTest, DefaultColourStreamsAreOpaqueBlack) {
    for (const int32_t slot : {eBuiltInMesh_DefaultColor0, eBuiltInMesh_DefaultColor1}) {
        SCOPED_TRACE(slot);
        K3MeshVertexState* const state = GetBuiltInVertexState(slot, 1);
        ASSERT_NE(state, nullptr);
        K3MeshBuffer* const buffer = state->GetVertexBuffer(0);
        ASSERT_EQ(65535u, buffer->mCount);
        ASSERT_EQ(4u, buffer->mStride);
        const auto* bytes = static_cast<const uint8_t*>(buffer->GetCPUData());
        for (uint32_t v = 0; v < buffer->mCount; ++v) {
            const uint8_t black[4] = {0, 0, 0, 255};
            // ASSERT rather than EXPECT, so a bad stream stops at its first wrong vertex instead
            // of printing up to 65535 failures.
            ASSERT_TRUE(std::equal(bytes + v * 4, bytes + v * 4 + 4, black)) << v;
        }
    }
}

TEST_F(BuiltInGeometryTest, BoxesShareTheCornersWithTheirOwnIndexLists) {
    const std::vector<uint16_t> wire = {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1};
    const std::vector<uint16_t> solid = {6, 2, 0, 0, 4, 6, 1, 3, 7, 7, 5, 1, 2, 6, 7, 7, 3, 2,
                                         5, 4, 0, 0, 1, 5, 3, 1, 0, 0, 2, 3, 4, 5, 7, 7, 6, 4};
    K3MeshVertexState* const corners = GetBuiltInVertexState(eBuiltInMesh_BoxCorners, 1);
    for (const auto& [slot, indices] : {std::pair{eBuiltInMesh_WireBox, wire}, std::pair{eBuiltInMesh_SolidBox, solid}}) {
        SCOPED_TRACE(slot);
        K3MeshVertexState* const box = GetBuiltInVertexState(slot, 1);
        ASSERT_NE(box, nullptr);
        // The same buffer object is expected, not an equal copy: the boxes differ from the plain
        // corners only by their index buffers.
        EXPECT_EQ(corners->GetVertexBuffer(0), box->GetVertexBuffer(0));
        ASSERT_NE(box->GetIndexBuffer(), nullptr);
        EXPECT_EQ(indices, IndicesOf(box->GetIndexBuffer()));
    }
    EXPECT_EQ(corners->GetIndexBuffer(), nullptr);

    // Corners are neighbours when their numbers differ in one bit: the four
    // strips of three segments cover the twelve edges once each.
    std::set<std::pair<uint16_t, uint16_t>> edges;
    for (size_t strip = 0; strip < wire.size(); strip += 4) {
        // Stops at strip + 2 so that i + 1 stays inside the strip; the step from one strip to the
        // next, such as 3 to 6, is not a segment.
        for (size_t i = strip; i < strip + 3; ++i) {
            // Ordering the pair makes an edge count as the same one whichever way it is walked.
            // The first segment 7, 6 is stored as (6, 7), and 6 ^ 7 = 1 has a single bit set.
            const uint16_t a = std::min(wire[i], wire[i + 1]), b = std::max(wire[i], wire[i + 1]);
            EXPECT_EQ(1, __builtin_popcount(a ^ b)) << a << "-" << b;
            edges.insert({a, b});
        }
    }
    // Four strips of three give exactly twelve insertions, so twelve distinct entries also prove
    // that no edge is drawn twice.
    EXPECT_EQ(12u, edges.size());
    // Each face (one coordinate bit fixed) takes two of the twelve triangles.
    std::vector<int> faceTriangles(6, 0);
    for (size_t t = 0; t < solid.size(); t += 3) {
        for (int bit = 0; bit < 3; ++bit) {
            // A triangle lies in a face when its three corners agree in one bit, and the face is
            // numbered bit * 2 + value. For 6, 2, 0 (110, 010, 000) only bit 0 agrees, with value
            // 0, so face 0 is counted.
            const int value = solid[t] >> bit & 1;
            if ((solid[t + 1] >> bit & 1) == value && (solid[t + 2] >> bit & 1) == value)
                ++faceTriangles[bit * 2 + value];
        }
    }
    EXPECT_EQ(std::vector<int>(6, 2), faceTriangles);
}

TEST_F(BuiltInGeometryTest, SphereIsElevenRingsOfTwentyOnePointsJoinedByLines) {
    K3MeshVertexState* const sphere = GetBuiltInVertexState(eBuiltInMesh_WireSphere, 1);
    ASSERT_NE(sphere, nullptr);
    K3MeshBuffer* const vertices = sphere->GetVertexBuffer(0);
    ASSERT_EQ(231u, vertices->mCount);
    const std::vector<float> points = FloatsOf(vertices, 231 * 3);
    // Points are stored ring after ring, 21 to a ring, so ring 5, point 5 is vertex 110 and its
    // floats start at 330.
    const auto point = [&](int ring, int j) {
        const size_t at = size_t(21 * ring + j) * 3;
        return std::vector<float>{points[at], points[at + 1], points[at + 2]};
    };
    struct PointCase {
        int mRing, mPoint;
        std::vector<float> mExpected;
    };
    // Ring 0 is the top pole, ring 5 the equator and ring 10 the bottom pole. Every point looked
    // at on a pole ring falls on the pole itself, whatever its number. Five points make a quarter
    // turn, 18 degrees each, so point 20 lands on point 0 again and closes the ring.
    const PointCase cases[] = {
        {0, 0, {0, 1, 0}},  {0, 13, {0, 1, 0}},  {5, 0, {1, 0, 0}},   {5, 5, {0, 0, 1}},
        {5, 10, {-1, 0, 0}}, {5, 20, {1, 0, 0}}, {10, 7, {0, -1, 0}}, {10, 0, {0, -1, 0}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mRing << "," << c.mPoint);
        ExpectNear(c.mExpected, point(c.mRing, c.mPoint));
    }
    const std::vector<uint16_t> indices = IndicesOf(sphere->GetIndexBuffer());
    // Ten rings of 20 groups of four indices: 10 * 20 * 4 = 800. The group for ring r, point j,
    // with b = 21 * r + j, is b, b + 1, b + 1, b + 22: one segment along the ring, then one from
    // its end down to the next ring. Ring 10 gets no group, as its points coincide.
    ASSERT_EQ(800u, indices.size());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 1, 22, 1, 2, 2, 23}), std::vector<uint16_t>(indices.begin(), indices.begin() + 8));
    // Ring 1 starts after the 20 segments of ring 0; the last group is ring 9, point 19.
    EXPECT_EQ((std::vector<uint16_t>{21, 22, 22, 43}), std::vector<uint16_t>(indices.begin() + 80, indices.begin() + 84));
    EXPECT_EQ((std::vector<uint16_t>{208, 209, 209, 230}), std::vector<uint16_t>(indices.end() - 4, indices.end()));
}

// p(a) = (-sin a, 0, cos a) every 11.25 degrees; the 33rd point closes the circle.
TEST_F(BuiltInGeometryTest, CircleAndDiscPoints) {
    const std::pair<int, std::vector<float>> circle[] = {
        {0, {0, 0, 1}}, {4, {-0.70710678f, 0, 0.70710678f}}, {8, {-1, 0, 0}},
        {16, {0, 0, -1}}, {24, {1, 0, 0}}, {32, {0, 0, 1}},
    };
    // The offset is where the circle starts. The disc puts its centre in vertex 0, so circle point
    // n sits in vertex n + 1, and point 32 in vertex 33, the last of the 34.
    for (const auto& [slot, offset] : {std::pair{eBuiltInMesh_Circle, 0}, std::pair{eBuiltInMesh_Disc, 1}}) {
        SCOPED_TRACE(slot);
        K3MeshBuffer* const buffer = VertexBufferOf(slot);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(34u, buffer->mCount);
        const std::vector<float> floats = FloatsOf(buffer, 34 * 3);
        if (offset == 1)
            ExpectNear({0, 0, 0}, {floats[0], floats[1], floats[2]});
        for (const auto& [index, expected] : circle) {
            const size_t at = size_t(index + offset) * 3;
            SCOPED_TRACE(index);
            ExpectNear(expected, {floats[at], floats[at + 1], floats[at + 2]});
        }
    }
}

TEST_F(BuiltInGeometryTest, SharedIndexLists) {
    // Read in threes these are fourteen triangles over vertices 0 to 11.
    const std::vector<uint16_t> chamfered = {0, 1, 3, 3, 1, 4, 2, 3, 6, 6, 3, 7, 7, 3, 4, 7, 4, 8, 8, 4, 5,
                                             8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};
    ASSERT_NE(GetChamferedBoxIndices(), nullptr);
    EXPECT_EQ(chamfered, IndicesOf(GetChamferedBoxIndices()));

    ASSERT_NE(GetQuadListIndices(), nullptr);
    const std::vector<uint16_t> quads = IndicesOf(GetQuadListIndices());
    // Quad n uses vertices 4n to 4n + 3 in the order 0, 1, 2, 2, 3, 0. At 16 bits the vertices run
    // out at 65536, which makes 16384 quads of six indices, 98304 in all; the last quad begins at
    // 65532.
    ASSERT_EQ(98304u, quads.size());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}),
              std::vector<uint16_t>(quads.begin(), quads.begin() + 12));
    EXPECT_EQ((std::vector<uint16_t>{65532, 65533, 65534, 65534, 65535, 65532}),
              std::vector<uint16_t>(quads.end() - 6, quads.end()));
    EXPECT_NE(GetQuadListIndices()->GetPlatformBuffer(), nullptr);
}

// A second creation keeps the textures and slots 0-3 and 6-13 and replaces
// the two quads; the pool draws instanced quads over the shared geometry.
TEST_F(BuiltInGeometryTest, SecondCreationReplacesOnlyTheQuads) {
    // The saved pointers are only compared, not followed, because the replaced states may be gone
    // after the second creation.
    std::array<K3MeshVertexState*, eBuiltInMesh_Count> before{};
    for (int32_t slot = 0; slot < eBuiltInMesh_Count; ++slot)
        before[size_t(slot)] = GetBuiltInVertexState(slot, 1);
    K3MeshBuffer* const quadList = GetQuadListIndices();
    CreateBuiltInRenderResources();
    for (int32_t slot = 0; slot < eBuiltInMesh_Count; ++slot) {
        // Comparing this flag with the inequality checks both directions at once: the two quads
        // must change, and each other slot must keep its pointer. Slot 2 passes as kept because it
        // is null both times.
        const bool bReplaced = slot == eBuiltInMesh_UnitQuad || slot == eBuiltInMesh_FullScreenQuad;
        EXPECT_EQ(bReplaced, before[size_t(slot)] != GetBuiltInVertexState(slot, 1)) << slot;
    }
    EXPECT_EQ(quadList, GetQuadListIndices());
    EXPECT_TRUE(DynamicDrawData::PoolExists());

    // Released inside the test so that the emptied state can be examined; the fixture's TearDown
    // then releases once more.
    ReleaseBuiltInRenderResources();
    EXPECT_FALSE(DynamicDrawData::PoolExists());
    for (int32_t slot = 0; slot < eBuiltInMesh_Count; ++slot)
        EXPECT_EQ(GetBuiltInVertexState(slot, 1), nullptr) << slot;
    EXPECT_EQ(GetQuadListIndices(), nullptr);
    EXPECT_EQ(GetChamferedBoxIndices(), nullptr);
}

// The texture layer as the lookups see it: one pointer per lookup, null for
// a file not loaded yet.
class FakeLookups final : public BuiltInTextureService {
public:
    void CreateStaticTextures() override {}
    // Notes the frame of each call so the test can check which one arrived. The lookup is used as
    // an index unchecked and must lie below eBuiltInLookup_Count.
    K3Texture* GetLookupTexture(int32_t lookup, uint32_t frame) override {
        mFrames.push_back(frame);
        return mTextures[lookup];
    }
    void LoadDefaultFont() override {}
    Font* GetDefaultFont() override { return nullptr; }
    void ReleaseDefaultFont() override {}
    void ReleaseTextures() override {}

    K3Texture* mTextures[eBuiltInLookup_Count] = {};
    std::vector<uint32_t> mFrames;
};

TEST(BuiltInLookups, OnlyTheMaskedParametersAreBound) {
    FakeLookups lookups;
    // Declared after the fake, so it is destroyed first and the service registration does not
    // outlast the object it refers to.
    ScopedService<BuiltInTextureService> scope(lookups);
    // Stand-ins compared by address only.
    int area = 0, random = 0;
    lookups.mTextures[eBuiltInLookup_SMAAArea] = reinterpret_cast<K3Texture*>(&area);
    lookups.mTextures[eBuiltInLookup_Random] = reinterpret_cast<K3Texture*>(&random);
    // A non-null address that differs from both textures marks an entry as unwritten, which tells
    // binding null apart from not binding at all.
    K3Texture* const untouched = reinterpret_cast<K3Texture*>(&lookups);

    struct MaskCase {
        const char* mpName;
        std::vector<int32_t> mIds;
        // Kind and texture of ids 43, 44 and 45 afterwards.
        std::array<std::pair<int32_t, K3Texture*>, 3> mExpected;
    };
    const std::pair<int32_t, K3Texture*> kept{eEffectBinding_Value, untouched};
    // Ids 43, 44 and 45 are expected to take lookups 0, 1 and 2, and 3 is the kind an entry has
    // once bound. A lookup without a texture still changes the entry: its kind becomes 3 and its
    // pointer null. The id 3 in the third case lies below 16, where the sampler entries start, and
    // must have no effect.
    const MaskCase cases[] = {
        {"none", {}, {kept, kept, kept}},
        {"all", {43, 44, 45},
         {std::pair{3, lookups.mTextures[0]}, std::pair{3, static_cast<K3Texture*>(nullptr)}, std::pair{3, lookups.mTextures[2]}}},
        {"random only", {45, 3}, {kept, kept, std::pair{3, lookups.mTextures[2]}}},
        {"search only: bound without a texture", {44}, {kept, std::pair{3, static_cast<K3Texture*>(nullptr)}, kept}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3EffectObjectSource sources[kEffectSamplerCount];
        // Refilled for each case, so nothing bound by one case can satisfy the next.
        for (K3EffectObjectSource& source : sources)
            source = {eEffectBinding_Value, untouched, 7};
        EffectParameterSet mask;
        for (const int32_t id : c.mIds)
            mask.Add(id);
        BindLookupTextures(sources, mask, 12);
        for (int32_t i = 0; i < 3; ++i) {
            // The array starts at parameter id 16, so id 43 is entry 27 and entry 0 is id 16.
            const K3EffectObjectSource& source = sources[43 + i - 16];
            EXPECT_EQ(c.mExpected[size_t(i)].first, source.mKind) << 43 + i;
            EXPECT_EQ(c.mExpected[size_t(i)].second, source.mpTexture) << 43 + i;
        }
        EXPECT_EQ(untouched, sources[0].mpTexture) << "other entries are left alone";
    }
    // The 12 handed to BindLookupTextures has to reach each lookup unchanged; the list gathers the
    // frames of all four cases.
    EXPECT_TRUE(std::all_of(lookups.mFrames.begin(), lookups.mFrames.end(), [](uint32_t f) { return f == 12; }));
}

// Relies on no texture service being registered here, which is why the test above registers its
// fake for its own scope only.
TEST(BuiltInLookups, WithoutTheTextureLayerLookupsAreNull) {
    EXPECT_EQ(GetBuiltInLookupTexture(eBuiltInLookup_Random, 1), nullptr);
}

} // namespace
