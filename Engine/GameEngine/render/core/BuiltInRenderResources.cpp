/*
 * Creates, hands out and releases the small meshes, index lists and lookup textures that drawing
 * code shares, and builds full-screen draws from them. The meshes sit in one BuiltInGeometry,
 * indexed by slot, and an empty slot marks a mesh still to be made. A maker obtains a buffer for
 * writing, fills it and then uploads it. CreateBuiltInRenderResources has to run before the mesh
 * getters answer anything but null; ReleaseBuiltInRenderResources empties the slots, so that a
 * later creation starts afresh.
 */
#include "GameEngine/render/core/BuiltInRenderResources.h"

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/VertexAttributeTable.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Constant buffers of the full-screen draw's own group.
constexpr int32_t kCameraParameter = 0;
constexpr int32_t kObjectParameter = 3;

// Holds the references that keep the shared states and index buffers in use until a slot is reset
// or replaced.
struct BuiltInGeometry {
    Ptr<K3MeshVertexState> mVertexStates[eBuiltInMesh_Count];
    Ptr<K3MeshBuffer> mChamferedBoxIndices;
    Ptr<K3MeshBuffer> mQuadListIndices;
};

BuiltInGeometry& Geometry() {
    // Built on the first call, so code running early in start-up cannot reach it before it is
    // constructed.
    static BuiltInGeometry geometry;
    return geometry;
}

// Vertex colours are the little-endian words of the bytes R, G, B, A.
constexpr uint32_t kOpaqueBlack = 0xFF000000;
// Stored low byte first, 0xFF0000FF is FF 00 00 FF: full red, no green, no blue, full alpha.
constexpr uint32_t kOpaqueRed = 0xFF0000FF;
constexpr uint32_t kOpaqueGreen = 0xFF00FF00;
constexpr uint32_t kOpaqueBlue = 0xFFFF0000;

// Each strip of three segments starts at 0, 4, 8 and 12; together the
// strips cover the twelve edges.
constexpr uint16_t kWireBoxIndices[] = {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1};
// Two triangles for each of the six faces, 36 indices, using the corner numbers of MakeBoxCorners.
// The first face uses corners 6, 2, 0 and 4, which all lie at z = -1.
constexpr uint16_t kSolidBoxIndices[] = {6, 2, 0, 0, 4, 6, 1, 3, 7, 7, 5, 1, 2, 6, 7, 7, 3, 2,
                                         5, 4, 0, 0, 1, 5, 3, 1, 0, 0, 2, 3, 4, 5, 7, 7, 6, 4};
// The inner rectangle, four side bands and four corner triangles over the
// twelve vertices callers supply for a text background.
constexpr uint16_t kChamferedBoxIndices[] = {0, 1, 3, 3, 1,  4,  2, 3, 6, 6, 3, 7, 7, 3, 4, 7, 4,  8, 8, 4, 5,
                                             8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};
// The buffer is sized by the constant but the whole array is copied into it, so a longer array
// would overrun it and a shorter one leave its end unset.
static_assert(std::size(kChamferedBoxIndices) == kChamferedBoxIndexCount);

// Rings run from pole to pole, 18 degrees apart. The last of a ring's 21 points repeats its first,
// which closes the ring.
constexpr uint32_t kSphereRings = 11;
constexpr uint32_t kSpherePoints = 21;
// Two segments, four indices, for each of the 10 x 20 cells between neighbouring rings and points:
// 800.
constexpr uint32_t kSphereIndexCount = (kSphereRings - 1) * (kSpherePoints - 1) * 4;
constexpr uint32_t kCirclePoints = 33;
// Room for a centre and the 33 points of the rim.
constexpr uint32_t kCircleVertexCount = 34;

// The first two vertices are the ends of the shaft, from the origin to z = 0.75. The other twelve
// are the four sides of the head, separate triangles that meet at z = 1.
constexpr Vector3 kArrowVertices[] = {
    {0.0f, 0.0f, 0.0f},        {0.0f, 0.0f, 0.75f},
    {-0.075f, -0.075f, 0.75f}, {-0.075f, 0.075f, 0.75f}, {0.0f, 0.0f, 1.0f},
    {0.075f, -0.075f, 0.75f},  {0.075f, 0.075f, 0.75f},  {0.0f, 0.0f, 1.0f},
    {-0.075f, 0.075f, 0.75f},  {0.075f, 0.075f, 0.75f},  {0.0f, 0.0f, 1.0f},
    {-0.075f, -0.075f, 0.75f}, {0.075f, -0.075f, 0.75f}, {0.0f, 0.0f, 1.0f},
};

// Three separate segments, each from an axis tip back to the origin. Both ends carry the axis's
// colour, so it stays the same along the line.
constexpr PositionColorVertex kAxesVertices[] = {
    {{1.0f, 0.0f, 0.0f}, kOpaqueRed},   {{0.0f, 0.0f, 0.0f}, kOpaqueRed},
    {{0.0f, 1.0f, 0.0f}, kOpaqueGreen}, {{0.0f, 0.0f, 0.0f}, kOpaqueGreen},
    {{0.0f, 0.0f, 1.0f}, kOpaqueBlue},  {{0.0f, 0.0f, 0.0f}, kOpaqueBlue},
};

// Listed in order around the square, as the quad index list's triangles 0, 1, 2 and 2, 3, 0 need.
constexpr Vector2 kQuadCorners[] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

struct UnitQuadVertex {
    Vector2 mPosition;
    Vector2 mTexCoord;
};

// Position and texture coordinate are the same point.
constexpr UnitQuadVertex kUnitQuad[] = {
    {{0.0f, 0.0f}, {0.0f, 0.0f}},
    {{0.0f, 1.0f}, {0.0f, 1.0f}},
    {{1.0f, 0.0f}, {1.0f, 0.0f}},
    {{1.0f, 1.0f}, {1.0f, 1.0f}},
};

struct FullScreenVertex {
    Vector3 mPosition;
    Vector3 mTexCoord;   // v runs downwards; w is the corner number
};

// Strip order: bottom left, top left, bottom right, top right. Two triangles cover the square from
// -1 to 1.
constexpr FullScreenVertex kFullScreenQuad[] = {
    {{-1.0f, -1.0f, 0.5f}, {0.0f, 1.0f, 0.0f}},
    {{-1.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, -1.0f, 0.5f}, {1.0f, 1.0f, 2.0f}},
    {{1.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 3.0f}},
};

template <class T>
void WriteVertices(void* out, const T* vertices, size_t count) {
    // Null means that no buffer could be had for writing, and the table is then skipped.
    if (out)
        std::memcpy(out, vertices, count * sizeof(T));
}

// A new state in the slot with one preset buffer of `count` vertices; null
// (and the slot empty) when it cannot be made.
void* AddSlotVertexBuffer(int32_t slot, int32_t preset, uint32_t count) {
    Ptr<K3MeshVertexState>& state = Geometry().mVertexStates[slot];
    state = new K3MeshVertexState;
    if (!state)
        return nullptr;
    return AddPresetVertexBufferForWriting(*state, preset, count);
}

// Uploads whatever the maker wrote: vertices, and for the wire sphere indices as well. An empty
// slot is passed over, so makers can call this without testing for failure.
void UploadSlot(int32_t slot) {
    if (K3MeshVertexState* const state = Geometry().mVertexStates[slot]) {
        UploadPendingVertexData(*state);
        UploadPendingIndexData(*state);
    }
}

void MakeDefaultColorSlot(int32_t slot, int32_t preset) {
    if (void* const data = AddSlotVertexBuffer(slot, preset, kDefaultColorVertexCount)) {
        uint32_t* const colors = static_cast<uint32_t*>(data);
        std::fill(colors, colors + kDefaultColorVertexCount, kOpaqueBlack);
    }
    UploadSlot(slot);
}

void MakeSharedIndexLists() {
    BuiltInGeometry& geometry = Geometry();
    if (!geometry.mChamferedBoxIndices) {
        // The call sets the member as well as returning the address to write to; the upload below
        // works on that member.
        if (void* const data = GetOrCreateIndexBufferForWriting(geometry.mChamferedBoxIndices, kChamferedBoxIndexCount))
            std::memcpy(data, kChamferedBoxIndices, sizeof(kChamferedBoxIndices));
        UploadPendingBufferData(geometry.mChamferedBoxIndices);
    }
    if (!geometry.mQuadListIndices) {
        if (void* const data = GetOrCreateIndexBufferForWriting(geometry.mQuadListIndices, kQuadListIndexCount)) {
            uint16_t* indices = static_cast<uint16_t*>(data);
            for (uint32_t quad = 0; quad < kBuiltInQuadCount; ++quad) {
                // Quad 1 starts at vertex 4 and gets 4, 5, 6, 6, 7, 4. With 16-bit indices
                // kBuiltInQuadCount can be at most 16384, where the last quad ends at vertex
                // 65535. kQuadListIndexCount must allow six indices for each quad.
                const uint16_t v = uint16_t(quad * 4);
                const uint16_t corners[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 3), v};
                indices = std::copy(std::begin(corners), std::end(corners), indices);
            }
        }
        UploadPendingBufferData(geometry.mQuadListIndices);
    }
}

void MakeBoxCorners() {
    if (void* const data = AddSlotVertexBuffer(eBuiltInMesh_BoxCorners, eVertexPreset_Position, 8)) {
        Vector3* const corners = static_cast<Vector3*>(data);
        // The bits of the corner number choose the signs: 4 for x, 2 for y, 1 for z. Corner 6,
        // binary 110, is (1, 1, -1). Both box index lists rely on this numbering.
        for (uint32_t i = 0; i < 8; ++i)
            corners[i] = {i & 4 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 1 ? 1.0f : -1.0f};
    }
    UploadSlot(eBuiltInMesh_BoxCorners);
}

// A copy of the box corners' state with an index list of its own.
void MakeBoxSlot(int32_t slot, const uint16_t* indices, uint32_t count) {
    Ptr<K3MeshVertexState>& state = Geometry().mVertexStates[slot];
    // Needs the corner slot filled beforehand, since the clone takes its vertices from there. Wire
    // and solid box then draw from the same eight vertices.
    state = K3MeshVertexState::CloneSharingBuffers(Geometry().mVertexStates[eBuiltInMesh_BoxCorners]);
    if (!state)
        return;
    if (void* const data = GetOrCreateIndexBufferForWriting(*state, count))
        std::memcpy(data, indices, count * sizeof(uint16_t));
    UploadPendingIndexData(*state);
}

void MakeWireSphere() {
    if (void* const data =
            AddSlotVertexBuffer(eBuiltInMesh_WireSphere, eVertexPreset_Position, kSphereRings * kSpherePoints)) {
        Vector3* const points = static_cast<Vector3*>(data);
        for (uint32_t i = 0; i < kSphereRings; ++i) {
            // A tenth of pi for each ring: ring 0 is the pole at y = 1, ring 5 the equator, ring
            // 10 the pole at y = -1.
            const float theta = float(i) * 3.1415927f * 0.1f;
            for (uint32_t j = 0; j < kSpherePoints; ++j) {
                // A twentieth of a turn for each point. Point 20 is back at the start, so the
                // index loop can use k + 1 without wrapping round.
                const float phi = float(j) * 6.2831855f * 0.05f;
                points[i * kSpherePoints + j] = {std::cos(phi) * std::sin(theta), std::cos(theta),
                                                 std::sin(phi) * std::sin(theta)};
            }
        }
        // A segment along the ring, then one to the same point of the next ring.
        if (void* const indexData = GetOrCreateIndexBufferForWriting(*Geometry().mVertexStates[eBuiltInMesh_WireSphere],
                                                                     kSphereIndexCount)) {
            uint16_t* indices = static_cast<uint16_t*>(indexData);
            for (uint32_t i = 0; i + 1 < kSphereRings; ++i) {
                for (uint32_t j = 0; j + 1 < kSpherePoints; ++j) {
                    // The last cell, i = 9 and j = 19, has k = 208 and reaches vertex 208 + 22 =
                    // 230, the last of the 231.
                    const uint16_t k = uint16_t(i * kSpherePoints + j);
                    *indices++ = k;
                    *indices++ = uint16_t(k + 1);
                    *indices++ = uint16_t(k + 1);
                    *indices++ = uint16_t(k + kSpherePoints + 1);
                }
            }
        }
    }
    UploadSlot(eBuiltInMesh_WireSphere);
}

// 33 points of the unit circle in the x-z plane, from (0, 0, 1) turning
// about -y; the last at exactly 360 degrees equals the first.
void WriteCirclePoints(Vector3* points) {
    const Vector3 start(0.0f, 0.0f, 1.0f);
    const Vector3 axis(0.0f, -1.0f, 0.0f);
    const float step = 360.0f / 32.0f;
    uint32_t count = 0;
    // Writes 32 points, at 0, 11.25 and so on up to 348.75 degrees. The 0.001 margin and the count
    // test both keep the closing point out of the loop; it is written below at index 32.
    for (float degrees = 0.0f; degrees < 360.0f - 0.001f && count + 1 < kCirclePoints; degrees += step) {
        Quaternion rotation;
        rotation.SetAxisAngle(axis, degrees * 3.1415927f / 180.0f);
        Quaternion::RotateVector(points[count++], start, rotation);
    }
    Quaternion last;
    last.SetAxisAngle(axis, 360.0f * 3.1415927f / 180.0f);
    Quaternion::RotateVector(points[count], start, last);
}

void MakeCircleSlot(int32_t slot, bool bCentre) {
    if (void* const data = AddSlotVertexBuffer(slot, eVertexPreset_Position, kCircleVertexCount)) {
        Vector3* points = static_cast<Vector3*>(data);
        // With a centre, vertex 0 is the origin and the rim fills 1 to 33, a layout that suits a
        // triangle fan. Otherwise the rim starts at vertex 0.
        if (bCentre)
            *points++ = Vector3(0.0f, 0.0f, 0.0f);
        WriteCirclePoints(points);
    }
    UploadSlot(slot);
}

// The table gives the vertex count, and its elements are copied byte for byte. T must therefore
// have exactly the member order and size of the preset's vertex.
template <class T, size_t N>
void MakeTableSlot(int32_t slot, int32_t preset, const T (&vertices)[N]) {
    WriteVertices(AddSlotVertexBuffer(slot, preset, uint32_t(N)), vertices, N);
    UploadSlot(slot);
}

} // namespace

// Can be called again: filled slots and an existing pool are kept, and what is missing is made.
// The two quads are the exception, so their slots hold new states after each call.
void CreateBuiltInRenderResources() {
    VertexAttributeTable::Initialize();
    if (BuiltInTextureService* const textures = Service<BuiltInTextureService>::Get())
        textures->CreateStaticTextures();

    BuiltInGeometry& geometry = Geometry();
    const auto missing = [&geometry](int32_t slot) { return !geometry.mVertexStates[slot]; };
    if (missing(eBuiltInMesh_DefaultColor0))
        MakeDefaultColorSlot(eBuiltInMesh_DefaultColor0, eVertexPreset_Color0);
    if (missing(eBuiltInMesh_DefaultColor1))
        MakeDefaultColorSlot(eBuiltInMesh_DefaultColor1, eVertexPreset_Color1);
    MakeSharedIndexLists();
    // Has to come before the two boxes, which clone this slot.
    if (missing(eBuiltInMesh_BoxCorners))
        MakeBoxCorners();
    if (missing(eBuiltInMesh_WireBox))
        MakeBoxSlot(eBuiltInMesh_WireBox, kWireBoxIndices, uint32_t(std::size(kWireBoxIndices)));
    if (missing(eBuiltInMesh_SolidBox))
        MakeBoxSlot(eBuiltInMesh_SolidBox, kSolidBoxIndices, uint32_t(std::size(kSolidBoxIndices)));
    if (missing(eBuiltInMesh_QuadCorners))
        MakeTableSlot(eBuiltInMesh_QuadCorners, eVertexPreset_TexCoord2, kQuadCorners);
    if (missing(eBuiltInMesh_WireSphere))
        MakeWireSphere();
    if (missing(eBuiltInMesh_Arrow))
        MakeTableSlot(eBuiltInMesh_Arrow, eVertexPreset_Position, kArrowVertices);
    if (missing(eBuiltInMesh_Axes))
        MakeTableSlot(eBuiltInMesh_Axes, eVertexPreset_PositionColor, kAxesVertices);
    if (missing(eBuiltInMesh_Circle))
        MakeCircleSlot(eBuiltInMesh_Circle, false);
    if (missing(eBuiltInMesh_Disc))
        MakeCircleSlot(eBuiltInMesh_Disc, true);

    // The quads are made anew on every call.
    MakeTableSlot(eBuiltInMesh_UnitQuad, eVertexPreset_Position2TexCoord2, kUnitQuad);
    MakeTableSlot(eBuiltInMesh_FullScreenQuad, eVertexPreset_PositionTexCoord3, kFullScreenQuad);

    // Comes last because the pool is given the quad corners and the quad index list made above.
    if (!DynamicDrawData::PoolExists())
        DynamicDrawData::CreatePool(geometry.mVertexStates[eBuiltInMesh_QuadCorners], geometry.mQuadListIndices);
}

void ReleaseBuiltInRenderResources() {
    // The pool goes first, since it was created with the quad corners and index list that are
    // dropped next.
    DynamicDrawData::DestroyPool();
    BuiltInGeometry& geometry = Geometry();
    // An empty slot is what creation takes as missing, so clearing them all lets the next call
    // rebuild every mesh.
    for (Ptr<K3MeshVertexState>& state : geometry.mVertexStates)
        state = nullptr;
    geometry.mChamferedBoxIndices = nullptr;
    geometry.mQuadListIndices = nullptr;
    if (BuiltInTextureService* const textures = Service<BuiltInTextureService>::Get())
        textures->ReleaseTextures();
}

// Answers null for a slot number out of range and for a slot not yet made. Handing out a state
// also records the frame as its last use, so pass the frame that will draw with it.
K3MeshVertexState* GetBuiltInVertexState(int32_t slot, uint32_t frame) {
    if (slot < 0 || slot >= eBuiltInMesh_Count)
        return nullptr;
    K3MeshVertexState* const state = Geometry().mVertexStates[slot];
    if (state)
        state->SetLastUsedFrame(frame);
    return state;
}

// Null until creation has run. Unlike GetBuiltInVertexState, no frame of use is recorded here.
K3MeshBuffer* GetQuadListIndices() {
    return Geometry().mQuadListIndices;
}

K3MeshBuffer* GetChamferedBoxIndices() {
    return Geometry().mChamferedBoxIndices;
}

// Without a texture service the answer is null, and the binding code below stores that null as the
// source's texture.
K3Texture* GetBuiltInLookupTexture(int32_t lookup, uint32_t frame) {
    BuiltInTextureService* const textures = Service<BuiltInTextureService>::Get();
    return textures ? textures->GetLookupTexture(lookup, frame) : nullptr;
}

// Fills the sources of just those lookup parameters that the mask names; the others keep what the
// caller put there.
void BindLookupTextures(K3EffectObjectSource sources[kEffectSamplerCount], const EffectParameterSet& mask,
                        uint32_t frame) {
    constexpr struct {
        int32_t mParameter;
        int32_t mLookup;
    } kLookups[] = {
        {kRandomLookupParameter, eBuiltInLookup_Random},
        {kSMAAAreaLookupParameter, eBuiltInLookup_SMAAArea},
        {kSMAASearchLookupParameter, eBuiltInLookup_SMAASearch},
    };
    for (const auto& entry : kLookups) {
        if (!mask.Contains(entry.mParameter))
            continue;
        // Parameter numbers count the constant buffers first, while `sources` covers samplers
        // alone. Parameter kEffectBufferCount therefore lands in entry 0.
        K3EffectObjectSource& source = sources[entry.mParameter - kEffectBufferCount];
        source.mKind = eEffectBinding_Object;
        source.mpTexture = GetBuiltInLookupTexture(entry.mLookup, frame);
        source.mValue = 0;
    }
}

// Adds a strip of two triangles to the pass with a parameter group of its own for camera, object
// and the two SMAA lookups, followed by the caller's groups. The pass must have a heap, as the
// groups are allocated from it, but may lack a view. Callers must expect null when the draw or its
// group cannot be had.
RenderInst* AddFullScreenQuadDraw(RenderPass& pass, K3EffectProgram* program,
                                  const K3EffectParameterGroupList& groups, const K3RenderStateBlock& state,
                                  uint16_t maxVertexIndex) {
    // A pass without a view records frame 0 as the last use of the quad and lookup textures.
    const uint32_t frame = pass.mpView ? uint32_t(pass.mpView->mFrameNumber) : 0u;
    RenderInst* const draw = pass.AddRenderInst();
    if (!draw)
        return nullptr;
    draw->mpVertexState = GetBuiltInVertexState(eBuiltInMesh_FullScreenQuad, frame);
    draw->SetPrimitives(ePrimitive_TriangleStrip, 0, 2, 1);
    draw->mMaxVertexIndex = maxVertexIndex;

    // The group is made from this mask, so it has to name each parameter that is written or bound
    // below.
    EffectParameterSet mask;
    mask.Add(kCameraParameter);
    mask.Add(kObjectParameter);
    mask.Add(kSMAAAreaLookupParameter);
    mask.Add(kSMAASearchLookupParameter);
    K3EffectObjectSource sources[kEffectSamplerCount];
    sources[kSMAAAreaLookupParameter - kEffectBufferCount] = {
        eEffectBinding_Object, GetBuiltInLookupTexture(eBuiltInLookup_SMAAArea, frame), 0};
    sources[kSMAASearchLookupParameter - kEffectBufferCount] = {
        eEffectBinding_Object, GetBuiltInLookupTexture(eBuiltInLookup_SMAASearch, frame), 0};

    CameraParameterSetup camera;
    camera.SetPassArea(pass.mViewport, pass.mTargetWidth, pass.mTargetHeight);
    K3ObjectParameters object;
    object.Reset();

    K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(draw->mParameterGroups, *pass.mpHeap, mask);
    if (!group)
        return nullptr;
    // The group's blocks sit in the frame heap; no context is needed.
    auto* const cameraBlock =
        static_cast<float*>(group->GetParameterData(nullptr, kCameraParameter, kCameraBlockFloats * sizeof(float)));
    // Sizes are passed in bytes, whereas the block lengths are counted in floats.
    auto* const objectBlock =
        static_cast<float*>(group->GetParameterData(nullptr, kObjectParameter, kObjectBlockFloats * sizeof(float)));
    FillCameraParameterBuffer(cameraBlock, camera);
    FillObjectParameterBuffer(objectBlock, Matrix4(), object);
    group->BindObjects(sources);
    RenderInst::AddParameterGroupList(draw->mParameterGroups, *pass.mpHeap, groups);

    draw->mRenderState = state;
    // Set after the copy, so the caller's cull mode has no effect here while its other state
    // values are kept.
    draw->mRenderState.SetValue(eRenderState_CullMode, 0);
    draw->mpProgram = program;
    return draw;
}

// Limiting 5 to 0..1 gives 1. A NaN value gives `low`, because fmax returns the operand that is a
// number. If `low` is above `high`, the result is `high`.
float ClampFloat(float value, float low, float high) {
    return std::fmin(std::fmax(value, low), high);
}
