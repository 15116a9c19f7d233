/*
 * Builds the demo's boat, stairs and keeper in memory and writes their textures, meshes and the
 * keeper's skeleton into one folder. Each mesh writer stores its texture, collects flat lists of
 * floats and 16-bit indices, and passes them in a MeshLayout to FillMesh, which turns them into a
 * D3DMesh for WriteObject. The keeper then adds a bone palette and CPU skinning runs to the filled
 * mesh, so the order in which its boxes are appended has to match the palette's. Failures travel
 * up as false, and WriteMeshes still tries the remaining objects.
 */
#include "DemoMeshContent.h"

#include "DemoContentFiles.h"
#include "DemoMaterialContent.h"

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace DemoMesh {
namespace {

// Vertex formats: three floats, two floats.
constexpr int32_t kFloat3 = 2;
constexpr int32_t kFloat2 = 1;

// A texture's name is its file's without the extension.
String TextureName(const char* fileName) {
    const std::string name = fileName;
    // Cuts at the last dot, so "a.b.c" gives "a.b"; without a dot rfind returns npos and the whole
    // name stays.
    return String(name.substr(0, name.rfind('.')).c_str());
}

// The 4 x 4 blocks of a mip `width` texels wide, in colour `left` where
// u < 0.5 and `right` from there on: the colours are the end points (R5 G6
// B5) and each texel's index picks one.
void FillHalvesDXT1(std::span<uint8_t> blocks, uint32_t width, uint16_t left, uint16_t right) {
    // Rounds up to whole blocks: 64 texels give 16 blocks, 2 texels give 1. The minimum of 1 also
    // keeps the modulo below from dividing by zero.
    const uint32_t blocksAcross = std::max(1u, (width + 3) / 4);
    // Blocks are stored row after row, 8 bytes each, so block modulo blocksAcross is the block's
    // column. A tail shorter than 8 bytes is left untouched.
    for (size_t offset = 0, block = 0; offset + 8 <= blocks.size(); offset += 8, ++block) {
        uint8_t row = 0;
        for (uint32_t column = 0; column < 4; ++column) {
            const uint32_t x = uint32_t(block % blocksAcross) * 4 + column;
            // Tests u >= 0.5 in whole numbers and sets the texel's two-bit index to 1. At width
            // 64, blocks 0 to 7 of a row get 0x00 and 8 to 15 get 0x55; at width 4 the one block
            // is split and gets 0x50.
            if (x * 2 >= width)
                row |= uint8_t(1u << (column * 2));
        }
        // The colour depends on x alone, so all four texel rows share one index byte. DXT1 changes
        // mode when the first end point is not the greater, but indices 0 and 1 mean the two end
        // points in both modes, so the colours may come in either order.
        const uint8_t bytes[8] = {uint8_t(left), uint8_t(left >> 8), uint8_t(right), uint8_t(right >> 8),
                                  row, row, row, row};
        std::memcpy(blocks.data() + offset, bytes, sizeof(bytes));
    }
}

// 64 x 64 DXT1 with every mip, mip m in mipColors[m] (the last colour for
// the mips past the list); with rightColor, the right half of every mip
// (u from 0.5) in it instead.
bool WriteMipTexture(const std::string& folder, const char* fileName, std::span<const uint16_t> mipColors,
                     std::optional<uint16_t> rightColor = std::nullopt) {
    K3Texture texture;
    K3Texture::CreateParams params;
    params.mSurfaceFormat = K3Texture::eSurface_DXT1;
    params.mWidth = params.mHeight = 64;
    if (!texture.Create(params))
        return false;
    for (int32_t region = 0; region < int32_t(texture.GetSurfaceCount()); ++region) {
        // Regions run from the smallest mip to the largest: with seven mips, region 0 is mip 6
        // (one texel) and region 6 is mip 0.
        const uint32_t mip = texture.mNumMipLevels - 1 - uint32_t(region);
        // Needs at least one colour, since size() - 1 would wrap on an empty list. The keeper
        // passes a single colour and so gets it in every mip.
        const uint16_t color = mipColors[std::min<size_t>(mip, mipColors.size() - 1)];
        FillHalvesDXT1(texture.GetRegionData(region), std::max<uint32_t>(1u, uint32_t(params.mWidth) >> mip), color,
                       rightColor.value_or(color));
    }
    texture.SetName(TextureName(fileName));
    return WriteObject(folder, fileName, texture);
}

// A range of the shared index list. The start counts indices but the length counts triangles, so
// {36, 2} covers indices 36 to 41.
struct MeshLevel {
    uint32_t mStartIndex;
    uint32_t mPrimitives;
    float mPixelSize;
};

// One vertex state (positions, with bTexCoords texture coordinates after
// each), one texture and one material, one batch a level using both.
struct MeshLayout {
    const char* mpKeyBase;
    // The paint, vertices, indices and levels are borrowed, so a layout must not outlive the
    // locals it was built from; the callers build it inside the FillMesh call.
    const DemoMaterial::Paint& mPaint;
    BoundingBox mBounds;
    const std::vector<float>& mVertices;
    const std::vector<uint16_t>& mIndices;
    std::span<const MeshLevel> mLevels;
};

// The radius is half the box's diagonal, so the sphere passes through all eight corners. The
// boat's 4 x 1.5 x 2 box gives centre (0, 0.75, 0) and radius about 2.36.
Sphere SphereAround(const BoundingBox& box) {
    return {(box.mMin + box.mMax) * 0.5f, (box.mMax - box.mMin).Length() * 0.5f};
}

// Expects a fresh mesh, because it appends its texture, material and levels. On false the mesh is
// already partly filled and the callers drop it without writing.
bool FillMesh(D3DMesh& mesh, const char* fileName, const MeshLayout& layout) {
    const bool bTexCoords = layout.mPaint.mbTexCoords;
    // The stride has to agree with how the caller packed the vertices and with the attributes
    // declared below: position first, then u and v. The boat's 40 floats make 8 vertices.
    const uint32_t floatsPerVertex = bTexCoords ? 5 : 3;
    const uint32_t vertexCount = uint32_t(layout.mVertices.size()) / floatsPerVertex;
    const Sphere sphere = SphereAround(layout.mBounds);
    mesh.mName = fileName;
    K3MeshData& data = mesh.mMeshData;
    data.mPropertyKeyBase = Symbol(layout.mpKeyBase);
    data.mBoundingBox = layout.mBounds;
    data.mBoundingSphere = sphere;
    data.mVertexCount = vertexCount;
    data.mVertexStreams.Set(0);

    K3MeshTexture* const texture = data.mTextures.AddElement();
    texture->mhTexture = Handle<K3Texture>(Symbol(layout.mPaint.mpTextureName));
    // The handle takes the file name with its extension, while this symbol takes the bare name, in
    // the form the texture writers here give their textures.
    texture->mNameSymbol = Symbol(TextureName(layout.mPaint.mpTextureName).c_str());
    texture->mBoundingBox = layout.mBounds;
    texture->mBoundingSphere = sphere;
    K3MeshMaterial* const material = data.mMaterials.AddElement();
    material->mhMaterial = Handle<PropertySet>(Symbol(layout.mPaint.mpFileName));
    material->mBaseMaterialName = Symbol(layout.mPaint.mpMaterialName);
    material->mBoundingBox = layout.mBounds;
    material->mBoundingSphere = sphere;

    for (const MeshLevel& level : layout.mLevels) {
        K3MeshLOD* const lod = data.mLODs.AddElement();
        lod->mBoundingBox = layout.mBounds;
        lod->mBoundingSphere = sphere;
        // The levels differ only in their index range and pixel size; they all draw from the same
        // vertices.
        lod->mVertexStreams = data.mVertexStreams;
        lod->mPixelSize = level.mPixelSize;
        K3MeshBatch* const batch = lod->mBatches.AddElement();
        batch->mBoundingBox = layout.mBounds;
        batch->mBoundingSphere = sphere;
        // The last index is inclusive, so 8 vertices give 7, and an empty vertex list would wrap.
        // It spans the whole buffer even for the boat's deck, which uses just four corners.
        batch->mMaxVertIndex = vertexCount - 1;
        batch->mStartIndex = level.mStartIndex;
        batch->mNumPrimitives = level.mPrimitives;
        // No lightmap (texture indices left empty): the colour comes through
        // the material, so the batch draws with the unbaked lights block and
        // the light environment.
        batch->mMaterialIndex = 0;
    }

    Ptr<K3MeshVertexState> state(new K3MeshVertexState);
    const K3MeshAttributeDesc attributes[] = {{kFloat3, eVertexSemantic_Position, 0},
                                              {kFloat2, eVertexSemantic_TexCoord, 0}};
    // Without texture coordinates only the first attribute is passed, which matches the stride of
    // three floats.
    K3MeshBuffer* const vertices =
        state->AddVertexBuffer(vertexCount, attributes, bTexCoords ? 2 : 1, eGFXUsage_Static, false, nullptr);
    Ptr<K3MeshBuffer> indices(K3MeshBuffer::CreateIndexBuffer(uint32_t(layout.mIndices.size()), 0, eGFXUsage_Static));
    float* const vertexData = vertices ? static_cast<float*>(vertices->GetCPUData()) : nullptr;
    uint16_t* const indexData = indices ? static_cast<uint16_t*>(indices->GetCPUData()) : nullptr;
    // Checked before anything is copied, so a mesh never receives a vertex state whose buffers
    // were left unfilled.
    if (!vertexData || !indexData)
        return false;
    std::copy(layout.mVertices.begin(), layout.mVertices.end(), vertexData);
    std::copy(layout.mIndices.begin(), layout.mIndices.end(), indexData);
    state->SetIndexBuffer(indices.Get());
    data.mVertexStates.PushBack(state);
    return true;
}

// Corner i of the box has x from bit 0, y from bit 1, z from bit 2.
Vector3 BoxCorner(const BoundingBox& box, int32_t corner) {
    // Corner 5 is binary 101, so it takes the maximum x, the minimum y and the maximum z.
    return {corner & 1 ? box.mMax.x : box.mMin.x, corner & 2 ? box.mMax.y : box.mMin.y,
            corner & 4 ? box.mMax.z : box.mMin.z};
}

// The twelve triangles of a box of eight corners numbered as BoxCorner's.
constexpr uint16_t kBoxTriangles[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                      2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

// Appends the box's corners (with texture coordinates from x and y when
// bTexCoords) and its triangles, numbered from the vertices already there.
void AppendBox(std::vector<float>& vertices, std::vector<uint16_t>& indices, const BoundingBox& box,
               bool bTexCoords) {
    // Taken before the new corners go in, so it is the index of this box's corner 0: the keeper's
    // body, head and arm start at 0, 8 and 16. One list must keep the same bTexCoords throughout,
    // and 16-bit indices limit how many vertices it can hold.
    const uint16_t first = uint16_t(vertices.size() / (bTexCoords ? 5 : 3));
    for (int32_t corner = 0; corner < 8; ++corner) {
        const Vector3 p = BoxCorner(box, corner);
        vertices.insert(vertices.end(), {p.x, p.y, p.z});
        // Z plays no part, so the front and back faces share coordinates and the whole top face
        // has v = 1.
        if (bTexCoords)
            vertices.insert(vertices.end(), {float(corner & 1), float((corner >> 1) & 1)});
    }
    for (const uint16_t index : kBoxTriangles)
        indices.push_back(uint16_t(first + index));
}

const DemoMaterial::Paint& FindPaint(const char* fileName) {
    const auto named = [fileName](const DemoMaterial::Paint& paint) {
        return std::strcmp(paint.mpFileName, fileName) == 0;
    };
    // The name has to be in kPaints, because the search result is dereferenced directly. The
    // reference points into that table, so it stays valid for the layout that holds it.
    return *std::find_if(std::begin(DemoMaterial::kPaints), std::end(DemoMaterial::kPaints), named);
}

bool WriteBoat(const std::string& folder) {
    static const uint16_t kMipColors[] = {0x8A22, 0x9B43, 0xAC64, 0xBD85, 0xCEA6, 0xDFC7, 0xEFE8};
    // The result is kept instead of returned at once, so the mesh is still written when the
    // texture fails.
    bool bWritten = WriteMipTexture(folder, DemoMaterial::kBoatTextureName, kMipColors, kBoatStripeColor);

    const BoundingBox bounds{Vector3(-2.0f, 0.0f, -1.0f), Vector3(2.0f, 1.5f, 1.0f)};
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    AppendBox(vertices, indices, bounds, true);
    // The deck: the top face's two triangles.
    indices.insert(indices.end(), {2, 6, 3, 3, 6, 7});
    // The box's 36 indices come first and the deck's 6 follow, so the second level starts at 36.
    // Its corners 2, 3, 6 and 7 are those with the y bit set.
    const MeshLevel levels[] = {{0, 12, 0.0f}, {uint32_t(std::size(kBoxTriangles)), 2, 64.0f}};
    D3DMesh mesh;
    if (!FillMesh(mesh, kBoatMeshName,
                  {"boat", FindPaint(DemoMaterial::kBoatPaintName), bounds, vertices, indices, levels}))
        return false;
    return WriteObject(folder, kBoatMeshName, mesh) && bWritten;
}

bool WriteStairs(const std::string& folder) {
    bool bWritten = WriteQuarterTexture(folder, DemoMaterial::kStairsTextureName, kStoneShades);

    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    const float halfWidth = kStepWidth * 0.5f;
    // Quad corners: (u, v) at (0, 0), (1, 0), (0, 1), (1, 1); two triangles
    // wound as the boat's faces.
    const auto addQuad = [&](const Vector3& origin, const Vector3& across, const Vector3& up) {
        // Each quad brings four vertices of its own, so a riser and a tread that meet at an edge
        // can each span the full texture.
        const uint16_t first = uint16_t(vertices.size() / 5);
        for (int32_t corner = 0; corner < 4; ++corner) {
            const float u = float(corner & 1);
            const float v = float(corner >> 1);
            const Vector3 p = origin + across * u + up * v;
            // v is flipped here, unlike on the boxes: the quad's starting edge gets v = 1 and its
            // far edge v = 0.
            vertices.insert(vertices.end(), {p.x, p.y, p.z, u, 1.0f - v});
        }
        indices.insert(indices.end(), {first, uint16_t(first + 2), uint16_t(first + 1), uint16_t(first + 1),
                                       uint16_t(first + 2), uint16_t(first + 3)});
    };
    const Vector3 across(kStepWidth, 0.0f, 0.0f);
    for (int32_t step = 0; step < kStairsSteps; ++step) {
        const float z = kStepDepth * float(step);
        const float y = kStepRise * float(step);
        // Step 1 has y = 0.5 and z = 0.75: its riser climbs from 0.5 to 1.0 at that z, and its
        // tread lies at height 1.0 from z 0.75 to 1.5, where the next riser begins.
        addQuad(Vector3(-halfWidth, y, z), across, Vector3(0.0f, kStepRise, 0.0f));                // riser
        addQuad(Vector3(-halfWidth, y + kStepRise, z), across, Vector3(0.0f, 0.0f, kStepDepth));   // tread
    }
    // Three steps reach 1.5 high and 2.25 deep; the last tread ends exactly on the box's far top
    // edge.
    const BoundingBox bounds{Vector3(-halfWidth, 0.0f, 0.0f),
                             Vector3(halfWidth, kStepRise * kStairsSteps, kStepDepth * kStairsSteps)};
    const MeshLevel levels[] = {{0, uint32_t(indices.size() / 3), 0.0f}};
    D3DMesh mesh;
    if (!FillMesh(mesh, kStairsMeshName,
                  {"stairs", FindPaint(DemoMaterial::kStairsStoneName), bounds, vertices, indices, levels}))
        return false;
    return WriteObject(folder, kStairsMeshName, mesh) && bWritten;
}

// The keeper's runs for the CPU: per vertex its position and four 16-bit
// weights, the first (for the run's one bone) full; one run of a box's
// vertices per palette bone.
Ptr<K3MeshCPUSkinningData> KeeperSkinning(const std::vector<float>& vertices, uint32_t boxVertices) {
    Ptr<K3MeshCPUSkinningData> skinning(new K3MeshCPUSkinningData);
    skinning->mPositionFormat = K3MeshCPUSkinningData::kPositionFormat;
    skinning->mWeightFormat = K3MeshCPUSkinningData::kWeightFormat;
    skinning->mVertexSize = K3MeshCPUSkinningData::kVertexBaseSize;
    const uint32_t vertexCount = uint32_t(vertices.size() / 5);
    // Zero filling matters: the loop writes only the position and the first weight, so the other
    // three weights stay 0.
    std::vector<uint8_t> bytes(size_t(vertexCount) * skinning->mVertexSize, 0);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        uint8_t* const vertex = bytes.data() + size_t(v) * skinning->mVertexSize;
        // Copies three floats out of every five, leaving the texture coordinates behind.
        std::memcpy(vertex, &vertices[size_t(v) * 5], 3 * sizeof(float));
        const uint16_t full = 0xFFFF;
        std::memcpy(vertex + 3 * sizeof(float), &full, sizeof(full));
    }
    if (!skinning->mData.SetData(int32_t(bytes.size()), bytes.data()))
        return Ptr<K3MeshCPUSkinningData>();
    // The runs carry no start of their own, so they follow the vertex order: vertices 0 to 7 for
    // palette bone 0, 8 to 15 for bone 1, 16 to 23 for bone 2. The index counts within the
    // palette, not the skeleton, where "body" is bone 1.
    for (uint32_t bone = 0; bone < std::size(kKeeperPalette); ++bone) {
        K3MeshCPUSkinningEntry* const run = skinning->mEntries.AddElement();
        if (!run)
            return Ptr<K3MeshCPUSkinningData>();
        run->mNumVerts = boxVertices;
        run->mBoneCount = 1;
        run->mBoneIndices[0] = bone;
    }
    return skinning;
}

bool WriteKeeper(const std::string& folder) {
    static const uint16_t kMipColors[] = {kCoatColor};
    bool bWritten = WriteMipTexture(folder, DemoMaterial::kKeeperTextureName, kMipColors);

    const BoundingBox body{Vector3(-kBodyHalfExtents.x, 0.0f, -kBodyHalfExtents.z),
                           Vector3(kBodyHalfExtents.x, kNeckHeight, kBodyHalfExtents.z)};
    const BoundingBox head{Vector3(-kHeadHalfSide, kNeckHeight, -kHeadHalfSide),
                           Vector3(kHeadHalfSide, kNeckHeight + 2.0f * kHeadHalfSide, kHeadHalfSide)};
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    // The arm spans x from 0.30 to 0.46 and y from 0.6 to 1.3, so its inner face lies against the
    // body's side.
    const BoundingBox arm{Vector3(kArmCentreX - kArmHalfSide, kShoulderHeight - kArmLength, -kArmHalfSide),
                          Vector3(kArmCentreX + kArmHalfSide, kShoulderHeight, kArmHalfSide)};
    // This order ties each box to its bone: it has to match kKeeperPalette and the parts array
    // below, or vertices would follow the wrong bone.
    AppendBox(vertices, indices, body, true);
    AppendBox(vertices, indices, head, true);
    AppendBox(vertices, indices, arm, true);
    // Built from the parts that reach furthest at the present sizes: the body's minimum, the arm's
    // x (0.46), the head's y (1.8) and the body's z (0.2). Resizing a part may call for another
    // choice.
    const BoundingBox bounds{body.mMin, Vector3(arm.mMax.x, head.mMax.y, body.mMax.z)};
    const MeshLevel levels[] = {{0, uint32_t(indices.size() / 3), 0.0f}};
    D3DMesh mesh;
    if (!FillMesh(mesh, kKeeperMeshName,
                  {"keeper", FindPaint(DemoMaterial::kKeeperCoatName), bounds, vertices, indices, levels}))
        return false;
    K3MeshData& data = mesh.mMeshData;
    data.mFlags.mFlags |= K3MeshData::kFlag_Skinned | K3MeshData::kFlag_CPUSkinning;
    DCArray<K3MeshBonePaletteEntry>* const palette = data.mBonePalettes.AddElement();
    const BoundingBox parts[] = {body, head, arm};
    for (size_t bone = 0; bone < std::size(kKeeperPalette); ++bone) {
        K3MeshBonePaletteEntry* const entry = palette->AddElement();
        entry->mBoneName = Symbol(kKeeperPalette[bone]);
        // The palette boxes are in the mesh's own space, as the vertices are, not relative to the
        // bone.
        entry->mBoundingBox = parts[bone];
        entry->mBoundingSphere = SphereAround(parts[bone]);
        entry->mNumVerts = 8;
    }
    data.mpCPUSkinningData = KeeperSkinning(vertices, 8);
    if (!data.mpCPUSkinningData)
        return false;
    // The write stands left of && so that it runs even if the texture failed, and a failed mesh
    // write still lets the skeleton be attempted.
    bWritten = WriteObject(folder, kKeeperMeshName, mesh) && bWritten;

    // Root, body on the root, head on the body at the neck, arm on the body
    // at the shoulder, the feet on the root; every bone at rest where the
    // mesh was written.
    Skeleton skeleton;
    // Offsets are relative to the parent, in the order of kKeeperBones. The body rests on the root
    // at the origin, so the neck offset alone puts the head bone at height 1.4.
    const Vector3 places[] = {Vector3(), Vector3(), kNeckOffset, kShoulderOffset, kLeftFootOffset, kRightFootOffset};
    // Compares only the lengths; a changed bone order has to be carried into places and the
    // parents by hand.
    static_assert(std::size(places) == std::size(kKeeperBones) && std::size(kKeeperBoneParents) == std::size(kKeeperBones));
    for (size_t bone = 0; bone < std::size(kKeeperBones); ++bone)
        skeleton.mBones.emplace_back(Symbol(kKeeperBones[bone]), kKeeperBoneParents[bone],
                                     Transform(Quaternion(), places[bone]));
    // Comes after the last bone is added and before the write, so that the entries cover the full
    // list.
    skeleton.StoreBonesAsEntries();
    return WriteObject(folder, kKeeperSkeletonName, skeleton) && bWritten;
}

} // namespace

Vector3 InBoneLengths(const Vector3& restOffset) {
    const float length = restOffset.Length();
    // Gives a vector of length 1: (0, 1.4, 0) becomes (0, 1, 0). An offset at or below the
    // minimum, such as the root's zero, comes back unchanged, which avoids dividing by zero.
    return length > Skeleton::kMinUniformScale ? restOffset * (1.0f / length) : restOffset;
}

bool WriteQuarterTexture(const std::string& folder, const char* fileName, const uint32_t (&quarters)[2][2]) {
    constexpr uint32_t kSide = 16;
    // Dividing by 8 turns 0 to 15 into 0 or 1, with the row index first: texel x = 9, y = 3 reads
    // quarters[0][1], the top right.
    const auto quarter = [&quarters](uint32_t x, uint32_t y) { return quarters[y / (kSide / 2)][x / (kSide / 2)]; };
    return WriteOpaqueTexture(folder, fileName, TextureName(fileName).c_str(), kSide, kSide, quarter);
}

bool WriteMeshes(const std::string& folder) {
    bool bWritten = DemoMaterial::WritePaints(folder);
    // Each writer is called before && looks at the earlier result, so one failure does not skip
    // the rest but still makes the final result false.
    bWritten = WriteBoat(folder) && bWritten;
    bWritten = WriteStairs(folder) && bWritten;
    bWritten = WriteKeeper(folder) && bWritten;
    return bWritten;
}

} // namespace DemoMesh
