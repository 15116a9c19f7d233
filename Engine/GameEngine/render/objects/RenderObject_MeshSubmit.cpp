// The mesh render object's draw submission: per mesh instance the level of
// detail, skinning (a CPU job or bone palettes) and local transforms, then
// per batch the passes of every accepting view it draws into, with their
// programs, states and keys. Draws, groups and palettes come from the frame
// heap; render states, texture bindings and programs of a triangle set are
// rebuilt only when its dirty bits say so.
//
// Indices the resource gives (material, texture, local transform, vertex
// state, 16-bit index and vertex ranges) are checked first: a batch that
// fails any draws nothing. A triangle set's program of a material pass is a
// number into mEffectVariants (0: the material has no such pass); a variant
// the effect packs lack still counts as the pass, and its draws, made
// without a program, are skipped when the frame executes.

#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "GameEngine/render/core/SharedParameterBufferCache.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/BonePalette.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Length of the stack array SubmitBatch keeps its per-view cull flags in; with 17 records or more
// the flags come from the frame heap instead.
constexpr int32_t kFewViews = 16;
// Batches sort after the alpha pre-pass (0) and the alpha outline (1).
constexpr int32_t kFirstBatchOrder = 2;
constexpr int32_t kPreZOrder = 0;
constexpr int32_t kAlphaOutlineOrder = 1;
// A projected sphere this close to filling the view fills it.
constexpr float kFullViewSize = 0.999f;
// The matrices of a batch drawn with bones or local transforms.
constexpr int32_t kPaletteParameter = 6;
// Parameter numbers of a batch's two textures, in the order of its mTextureIndices. Slot j of the
// batch binds to entry j here.
constexpr int32_t kTextureParameters[2] = {17, 18};
constexpr int32_t kLightmapParameterBase = 47;
constexpr uint32_t kTriangleList = 4;
// A batch without this derived flag is given no matrix group, whatever its palette indices say.
constexpr uint32_t kBatchDrawsWithMatrices = K3MeshBatch::kDerived_Usage0;
// Mesh-data flags asking for the facing rotations of local-transform entries
// of facing types 1 (screen), 2 (upright about world Y) and 3 (about the
// object's own up axis).
constexpr uint32_t kFacingFlags[3] = {0x2, 0x4, 0x8};
// Shadowed draws select the shadowed variants.
constexpr uint32_t kDrawFlagShadowed = 0x20;
// Stencil bits: the low six carry the light group's shadow value, bit 6 the mask.
constexpr uint32_t kStencilMaskBit = 0x40;
// The low six bits, 1 + 2 + 4 + 8 + 16 + 32: a write through this mask replaces the shadow value
// and leaves the mask bit as it was.
constexpr uint32_t kStencilWriteShadow = 63;
// The six shadow bits and the mask bit together, 63 + 64, for draws that set both in one write.
constexpr uint32_t kStencilWriteAll = 127;
constexpr uint32_t kColorWriteAll = 15;
// Bit 3, the alpha channel, is left out, so a blended draw keeps the target's alpha.
constexpr uint32_t kColorWriteNoAlpha = 7;
// Quality-entry flag that lets a glowing material glow.
constexpr uint32_t kEntryFlagGlow = 0x20;

// Tests two runs of consecutive enumerators, so it depends on the order of the blend mode enum: a
// mode inserted inside either run counts as alpha tested without any change here.
bool IsAlphaTestMode(int32_t mode) {
    return (mode >= eBlendMode_AlphaAlphaTest && mode <= eBlendMode_InverseAlphaTest) ||
           (mode >= eBlendMode_AlphaInverseAlphaTest && mode <= eBlendMode_MultiplyInverseAlphaTest);
}

// Sort-key kind of a batch that is not drawn as alpha: 2 blended, 1 alpha
// tested, 0 opaque.
int32_t GetSortKind(int32_t blendMode) {
    // Blended modes are tested first. The second half is again a run of enumerators and depends on
    // their order, as in IsAlphaTestMode.
    if (blendMode == eBlendMode_Alpha || (blendMode >= eBlendMode_Add && blendMode <= eBlendMode_AlphaSubtract))
        return 2;
    return IsAlphaTestMode(blendMode) ? 1 : 0;
}

// The pass type is used as a bit number, so it must not be negative and must be below the width of
// the view's mask.
bool HasPass(const RenderView& view, int32_t passType) { return (view.mPassTypeMask >> passType) & 1u; }

// A zeroed group record in the heap; null without room.
K3EffectParameterGroup* NewGroup(LinearHeap& heap) {
    // The memory belongs to the heap and the record is built in place, so callers must not delete
    // it. They do have to test for null, as the heap may be full.
    void* const memory = heap.Alloc(sizeof(K3EffectParameterGroup), alignof(K3EffectParameterGroup));
    return memory ? new (memory) K3EffectParameterGroup() : nullptr;
}

// A group binding the palette's floats to the matrices parameter.
K3EffectParameterGroup* NewPaletteGroup(LinearHeap& heap, const float* palette, uint32_t floatCount) {
    // A null palette gives a null group, so a caller can pass on the result of a failed
    // allocation. If the parameter block cannot be made, the record already taken simply stays in
    // the heap.
    K3EffectParameterGroup* const group = palette ? NewGroup(heap) : nullptr;
    if (!group || !group->CreateSingle(heap, kPaletteParameter))
        return nullptr;
    group->SetPointer(kPaletteParameter, palette, floatCount);
    return group;
}

// The entries start as null, so a builder that fails on one of them can leave it and go on, and
// readers tell by the null that it is missing. A count of zero gives null, the same answer as a
// full heap, and callers treat both as nothing built.
template <class T>
T** NewPointerArray(LinearHeap& heap, uint32_t count) {
    void* const memory = count ? heap.Alloc(sizeof(T*) * count, alignof(T*)) : nullptr;
    if (!memory)
        return nullptr;
    T** const array = static_cast<T**>(memory);
    std::fill(array, array + count, nullptr);
    return array;
}

// A batch's shared record: the lightmap and shadow-map rows as identity,
// then the data's four texture-coordinate transforms (scale, then offset),
// the first two with their texture's own UV scale and offset applied, the
// lightmap intensity and the alpha reference.
void FillBatchRecord(float record[kBatchRecordWords], const K3MeshData& data, K3Texture* const textures[2],
                     float alphaRef) {
    // Writes one row of four floats: row 0 fills words 0 to 3, row 5 words 20 to 23. The two
    // single values at words 24 and 25 follow directly after the last texture-coordinate row.
    const auto row = [record](int32_t index, const Vector2& scale, const Vector2& offset) {
        float* const target = record + index * 4;
        target[0] = scale.x;
        target[1] = scale.y;
        target[2] = offset.x;
        target[3] = offset.y;
    };
    row(0, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f));
    row(1, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f));
    for (int32_t i = 0; i < K3MeshData::kTexCoordTransformCount; ++i) {
        Vector2 scale = data.mTexCoordTransforms[i].mScale;
        Vector2 offset = data.mTexCoordTransforms[i].mOffset;
        // The data's transform is applied first and the texture's second, folded into one: (uv * s
        // + o) * ts + to equals uv * (s * ts) + (o * ts + to). With s 2, o 0.5, ts 0.5 and to 0.25
        // the row holds scale 1 and offset 0.5; a u of 1 gives 1.5 either way. The offset needs
        // the texture's scale as well, or it would shift by the wrong amount.
        if (i < 2 && textures[i]) {
            const Vector2& textureScale = textures[i]->mUVScale;
            offset = Vector2(offset.x * textureScale.x, offset.y * textureScale.y) + textures[i]->mUVOffset;
            scale = Vector2(scale.x * textureScale.x, scale.y * textureScale.y);
        }
        row(2 + i, scale, offset);
    }
    record[24] = 1.0f;
    record[25] = alphaRef;
}

} // namespace

// Everything SubmitBatch reads besides the object.
struct RenderObject_Mesh::BatchSubmission {
    RenderFrameContext* mpFrame = nullptr;
    const char* mpLabel = nullptr;
    const MeshInstance* mpInstance = nullptr;
    const K3MeshBatch* mpBatch = nullptr;
    // Not const, unlike the batch: SubmitBatch rebuilds the set's cached state and clears its
    // dirty bits through this pointer.
    TriangleSetInstance* mpSet = nullptr;
    K3MeshVertexState* mpVertexState = nullptr;
    const MeshDrawBlock* mpBlock = nullptr;
    const MeshViewRecord* mpRecords = nullptr;
    int32_t mRecordCount = 0;
    // Place of the batch among the alpha draws of the object; batch 0 gets 2, so that the pre-pass
    // and the outline come before it.
    int32_t mOrder = 0;
    // One group per bone palette of the instance, shared by the views. An entry is null where the
    // heap had no room. The count is 0 when the instance is rigid, was skinned by the CPU job or
    // got no array.
    K3EffectParameterGroup* const* mpBonePalettes = nullptr;
    int32_t mBonePaletteCount = 0;
    // A table of records by palettes: palette p for view record i is at i * mLocalTransformCount +
    // p. Entries may be null.
    K3EffectParameterGroup* const* mpLocalTransforms = nullptr;
    int32_t mLocalTransformCount = 0;
    // The mesh data's local-transform palettes, built or not.
    int32_t mLocalTransformTableSize = 0;
};

// One level of detail is chosen for all the views together, from the metric, so views of one frame
// share the same triangle sets and vertex state. Skinning and local transforms are prepared once
// here, and SubmitBatch then reads them for each batch. An instance that is hidden, not loaded or
// without view records leaves before any work is done.
void RenderObject_Mesh::SubmitMeshInstance(RenderFrameContext& frame, const char* label, MeshInstance& instance,
                                           const MeshDrawBlock& block, const MeshViewRecord* records,
                                           int32_t recordCount, const MeshLODMetric& metric,
                                           const Matrix4* skinningMatrices, uint32_t skinningMatrixCount) {
    D3DMesh* const mesh = instance.mhD3DMesh.IsLoaded() ? instance.mhD3DMesh.Get() : nullptr;
    if (!instance.mbVisible || !mesh || recordCount <= 0 || !records)
        return;
    const K3MeshData& data = mesh->mMeshData;
    const int32_t levelCount = data.mLODs.GetSize();
    // The data's levels and the instance's are paired by index. Unequal counts mean the instance
    // was not built for this data, and a level index valid in one could be out of range in the
    // other.
    if (levelCount == 0 || instance.mLODs.GetSize() != levelCount)
        return;

    // The level by the projected size of the data's sphere in the nearest main view.
    const float s = data.mBoundingSphere.mRadius * metric.mInverseDepth;
    // s is the sine of the angle the sphere's radius spans, so tan(asin(s)) over the tangent of
    // the half field of view is its share of the view's height. Radius 1 at inverse depth 0.1, an
    // inverse tangent of 1 and 1080 lines give about 108.5. From 0.999 on the viewport height is
    // taken directly, as asin has no value past 1.
    const float size = s < kFullViewSize
                           ? std::tan(std::asin(s)) * metric.mInverseTanHalfFieldOfView * metric.mViewportHeight
                           : metric.mViewportHeight;
    // The result indexes both level arrays without a further check, so SelectLOD must return an
    // index below the level count, which is known here to be above zero.
    const int32_t level = data.SelectLOD(size * mLODScale);
    MeshLODInstance& lod = instance.mLODs[level];
    const K3MeshLOD& levelData = data.mLODs[level];
    // For this use the level's value is an index into the instance's vertex states. It is checked
    // for range and for a missing state, since the reference taken below must not come from null.
    const int32_t stateIndex = lod.mLODValue;
    if (stateIndex < 0 || stateIndex >= instance.mVertexStates.GetSize() || !instance.mVertexStates[stateIndex].mpState)
        return;
    K3MeshVertexState& vertexState = *instance.mVertexStates[stateIndex].mpState;
    // Done before the skinning job is handed this state and before draws point at it.
    vertexState.PrepareForFrame(frame);

    BatchSubmission submission;
    submission.mpFrame = &frame;
    submission.mpLabel = label;
    submission.mpInstance = &instance;
    submission.mpVertexState = &vertexState;
    submission.mpBlock = &block;
    submission.mpRecords = records;
    submission.mRecordCount = recordCount;
    submission.mLocalTransformTableSize = data.mLocalTransformPalettes.GetSize();
    if (instance.mbDeformable) {
        // The CPU job is tried first, and needs both the skinning data and the matrices. If it is
        // refused for any reason the instance falls back to bone palettes, which also cope with
        // missing matrices.
        const bool bCPUSkinned = data.mpCPUSkinningData && skinningMatrices &&
                                 SubmitCPUSkinningJob(frame, instance.mSkinningTarget, vertexState, skinningMatrices,
                                                      skinningMatrixCount, data.mpCPUSkinningData);
        if (!bCPUSkinned) {
            // Reached only without CPU skinning. After a successful job the palette count stays 0,
            // so SubmitBatch attaches no bone matrices and the vertices are not skinned a second
            // time.
            submission.mpBonePalettes =
                BuildBonePaletteParameters(frame, instance, skinningMatrices, skinningMatrixCount);
            submission.mBonePaletteCount = submission.mpBonePalettes ? instance.mBonePaletteInstances.GetSize() : 0;
        }
        // Built whichever way the skinning went, since batches that move by local transforms do
        // not depend on it. A rigid instance skips this, and its batches get no matrices.
        submission.mpLocalTransforms = BuildLocalTransformParameters(data, frame, records, recordCount);
        submission.mLocalTransformCount = submission.mpLocalTransforms ? data.mLocalTransformPalettes.GetSize() : 0;
    }
    // Batches and triangle sets are paired by index; the smaller count keeps both lookups in range
    // if they differ.
    const int32_t batchCount = std::min(levelData.mBatches.GetSize(), lod.mTriangleSets.GetSize());
    for (int32_t b = 0; b < batchCount; ++b) {
        submission.mpBatch = &levelData.mBatches[b];
        submission.mpSet = &lod.mTriangleSets[b];
        submission.mOrder = b + kFirstBatchOrder;
        SubmitBatch(submission);
    }
}

// Makes one parameter group per palette, each gathering from the skinning matrices those its bone
// list names. Null means no array at all; a null entry means that one palette found no room, and
// its batches then draw without a matrix group.
K3EffectParameterGroup** RenderObject_Mesh::BuildBonePaletteParameters(RenderFrameContext& frame,
                                                                      const MeshInstance& instance,
                                                                      const Matrix4* skinningMatrices,
                                                                      uint32_t matrixCount) {
    const int32_t paletteCount = instance.mBonePaletteInstances.GetSize();
    LinearHeap& heap = frame.GetHeap();
    K3EffectParameterGroup** const groups = NewPointerArray<K3EffectParameterGroup>(heap, uint32_t(paletteCount));
    if (!groups)
        return nullptr;
    for (int32_t p = 0; p < paletteCount; ++p) {
        const BonePaletteInstance& bones = instance.mBonePaletteInstances[p];
        const uint32_t boneCount = uint32_t(bones.GetSize());
        const uint32_t floats = GetBonePaletteFloatCount(boneCount);
        float* const palette = AllocateBonePalette(heap, floats);
        if (!palette)
            continue;
        // Without matrices the count is passed as 0, so the count never promises entries that a
        // null pointer cannot give.
        FillBonePalette(palette, skinningMatrices, skinningMatrices ? matrixCount : 0, bones.GetData(), boneCount);
        groups[p] = NewPaletteGroup(heap, palette, floats);
    }
    return groups;
}

// Fills a table with a row of palettes for each view record, since parts that face the camera need
// other matrices in each view. SubmitBatch finds its entry as i * paletteCount + p, so the layout
// here and the lookup there must change together.
K3EffectParameterGroup** RenderObject_Mesh::BuildLocalTransformParameters(const K3MeshData& data,
                                                                         RenderFrameContext& frame,
                                                                         const MeshViewRecord* records,
                                                                         int32_t recordCount) {
    const int32_t paletteCount = data.mLocalTransformPalettes.GetSize();
    if (paletteCount == 0 || recordCount <= 0)
        return nullptr;
    LinearHeap& heap = frame.GetHeap();
    K3EffectParameterGroup** const groups =
        NewPointerArray<K3EffectParameterGroup>(heap, uint32_t(paletteCount * recordCount));
    if (!groups)
        return nullptr;

    // Facing parts turn with each view's camera; a palette without them is shared by every view.
    const uint32_t facingFlags = data.mFlags.mFlags & (kFacingFlags[0] | kFacingFlags[1] | kFacingFlags[2]);
    // Brings a world rotation into the object's space: the inverse of its rotation, then of its scale.
    Matrix4 toObject;
    // The conjugate is the inverse only for a rotation of unit length, which mTransform.mRot must
    // therefore be.
    toObject.SetRotation(mTransform.mRot.Conjugate());
    Matrix4 inverseScale;
    // A scale of 2 gives 0.5. A scale of zero or one that is not finite gives 1, which keeps
    // infinities and NaN out of the matrices.
    const auto inverse = [](float s) { return s != 0.0f && std::isfinite(s) ? 1.0f / s : 1.0f; };
    inverseScale.SetScale(inverse(mEffectiveScale.x), inverse(mEffectiveScale.y), inverse(mEffectiveScale.z));
    toObject.MultiplyAssign(inverseScale);

    for (int32_t i = 0; i < recordCount; ++i) {
        const MeshViewRecord& record = records[i];
        // A record without a camera rotation has nothing to face, so its entries of facing types
        // keep their own rotation.
        const bool bFacing = facingFlags != 0 && record.mbHasCameraRotation;
        Matrix4 facing[3];
        if (bFacing) {
            // The matrix at index t - 1 serves facing type t, the same numbering as kFacingFlags.
            // They are made once per record and shared by its entries.
            facing[0].SetRotationHalfTurn(record.mCameraRotation);
            facing[1].SetUprightHalfTurn(record.mCameraRotation);
            facing[2].SetHalfTurnFromAxes(record.mCameraRotation, mTransform.mRot);
            for (Matrix4& matrix : facing)
                matrix.MultiplyAssign(toObject);
        }
        for (int32_t p = 0; p < paletteCount; ++p) {
            // Record 0 has filled its row by now, so later rows point to the same groups. A
            // palette that failed there is null here too and is not tried again. The test is on
            // the data's flags, not on bFacing, because records with and without a camera rotation
            // need different matrices.
            if (i > 0 && facingFlags == 0) {
                groups[i * paletteCount + p] = groups[p];
                continue;
            }
            const DCArray<K3MeshLocalTransformEntry>& entries = data.mLocalTransformPalettes[p];
            // A palette holds at most kMaxBonePaletteBones matrices; entries past that limit are
            // left out.
            const uint32_t count = uint32_t(std::min<int32_t>(entries.GetSize(), kMaxBonePaletteBones));
            const uint32_t floats = GetBonePaletteFloatCount(count);
            float* const palette = AllocateBonePalette(heap, floats);
            if (!palette)
                continue;
            for (uint32_t e = 0; e < count; ++e) {
                const K3MeshLocalTransformEntry& entry = entries[int32_t(e)];
                const int32_t type = entry.mCameraFacingType;
                Matrix4 matrix;
                // An entry turns to the camera only if its type is 1 to 3 and the mesh data
                // carries the flag of that type. The range test has to come before the lookup,
                // which would read outside the array for type 0.
                if (bFacing && type >= 1 && type <= 3 && (facingFlags & kFacingFlags[type - 1])) {
                    // Works on a copy, since the facing matrix is used again by other entries.
                    // Elements 12 to 14 are the translation: the entry's own is put in, so the
                    // part turns about its own position and not about the object's origin.
                    matrix = facing[type - 1];
                    matrix.m[12] = entry.mTransform.mTrans.x;
                    matrix.m[13] = entry.mTransform.mTrans.y;
                    matrix.m[14] = entry.mTransform.mTrans.z;
                } else {
                    matrix.ComposeRotationTranslation(entry.mTransform.mRot, entry.mTransform.mTrans);
                }
                SetBonePaletteEntry(palette, e, matrix);
            }
            groups[i * paletteCount + p] = NewPaletteGroup(heap, palette, floats);
        }
    }
    return groups;
}

// Works in three stages: checks the batch and decides what kind of draw it is, refreshes whatever
// the set's dirty bits name, then fills one template draw that is copied into the passes of each
// view. A return before the refresh leaves the dirty bits set, so the work is done when the batch
// is next drawn.
void RenderObject_Mesh::SubmitBatch(const BatchSubmission& submission) {
    const K3MeshBatch& batch = *submission.mpBatch;
    const MeshInstance& instance = *submission.mpInstance;
    TriangleSetInstance& set = *submission.mpSet;
    RenderFrameContext& frame = *submission.mpFrame;

    // Indices the resource gives are checked before anything is read through them.
    if (batch.mMaterialIndex < 0 || batch.mMaterialIndex >= instance.mMaterialIndices.GetSize())
        return;
    // The batch's number goes through the instance's table to the object's materials, so it has to
    // be checked twice, once for each table.
    const int32_t materialIndex = instance.mMaterialIndices[batch.mMaterialIndex];
    if (materialIndex < 0 || materialIndex >= GetMaterialInstanceCount())
        return;
    K3MaterialInstance& material = GetMaterialInstance(materialIndex);
    if (!(material.mFlags & K3MaterialInstance::eFlag_Visible))
        return;
    K3Texture* textures[2] = {};
    for (int32_t j = 0; j < 2; ++j) {
        const int32_t index = batch.mTextureIndices.mIndex[j];
        // A negative index means the batch has no such texture and is valid. An index past the
        // table is bad data and ends the batch.
        if (index < 0)
            continue;
        if (index >= instance.mTextureIndices.GetSize())
            return;
        const int32_t textureIndex = instance.mTextureIndices[index];
        if (textureIndex < 0 || textureIndex >= mTextureInstances.GetSize())
            return;
        textures[j] = mTextureInstances[textureIndex].mpTexture;
    }
    const bool bWithMatrices = batch.mDerivedFlags & kBatchDrawsWithMatrices;
    const bool bBonePalette = batch.mBonePaletteIndex >= 0 && batch.mBonePaletteIndex < submission.mBonePaletteCount;
    // Compared with the size of the data's table, not with the number of palettes built. A batch
    // whose index is valid but whose palettes were not built, as in a rigid instance or with a
    // full heap, therefore goes on and draws without a matrix group.
    if (bWithMatrices && !bBonePalette && batch.mLocalTransformIndex >= submission.mLocalTransformTableSize)
        return;
    // These values are cut to 16 bits when the draw is filled in. Unchecked, a start index of
    // 65536 would wrap to 0 and draw other triangles.
    if (batch.mMaxVertIndex > RenderInst::kNoMaxVertexIndex || batch.mMinVertIndex > batch.mMaxVertIndex ||
        batch.mStartIndex > 0xFFFF || batch.mNumPrimitives > 0xFFFF)
        return;

    // What the batch is.
    const auto hasProgram = [&set](int32_t pass) { return set.mPassPrograms[pass] != 0; };
    const K3MaterialCompiledData* const entry = material.GetEntry();
    const bool bOutline = mbRenderToonOutline && hasProgram(eMaterialPass_Outline);
    const bool bCaster = mbCastShadows && (material.mFlags & K3MaterialInstance::eFlag_ShadowCast) &&
                         hasProgram(eMaterialPass_ShadowMap);
    // The product decides, not either factor: a stream value of 0.5 with a multiplier of 2 counts
    // as fully opaque below. The comparison is exact, so 0.99 still counts as fading.
    const float constantAlpha = mAlphaStreamValue * mAlphaMultiply;
    bool bAlphaDepth;
    if (mbConstantAlpha && mbZ3DAlpha && mbZWrite && (constantAlpha == 0.0f || constantAlpha == 1.0f))
        bAlphaDepth = true;
    else
        bAlphaDepth = mbForceAsAlpha ? mbZWrite : mbZWriteAlpha;
    // Once true, the batch is sorted back to front and stays out of the G-buffer, even if its
    // material is opaque and only the object is fading or forced to alpha.
    const bool bAlpha = (material.mBlendMode != eBlendMode_Normal && material.mBlendMode != eBlendMode_AlphaTest) ||
                        mbConstantAlpha || mbForceAsAlpha;
    // The separate depth draw is needed only where the alpha colour draw does not write depth
    // itself.
    const bool bPreZ = mbZ3DAlpha && bAlpha && !bAlphaDepth;
    bool bAfter = mbRenderAfterPostEffects;
    const bool bMaskWrite = mMaskWrite.mVal != EnumRenderMaskWrite::eRenderMaskWrite_None;
    const bool bMaskTest = mMaskTest.mVal != EnumRenderMaskTest::eRenderMaskTest_None;
    const bool bGlow = (material.mFlags & K3MaterialInstance::eFlag_Glow) && entry &&
                       (entry->mFlags.mFlags & kEntryFlagGlow);
    const bool bLinearDepth = mbForceWriteLinearDepth && bAlpha && hasProgram(eMaterialPass_LinearDepth);
    // A negative reference in the material means it sets none, and the object's value is used.
    // Zero is a real reference and is kept.
    const float alphaRef = material.mAlphaRef >= 0.0f ? material.mAlphaRef : mSortedAlphaRef;
    const int32_t kind = bAlpha ? 2 : GetSortKind(material.mBlendMode);
    const int32_t layer = GetRenderLayer();

    // Per-batch culling: a rigid batch outside every culled view's frustum is not drawn.
    const int32_t recordCount = submission.mRecordCount;
    LinearHeap& heap = frame.GetHeap();
    // A few views are the rule; more take their flags from the frame heap.
    bool fewSkipped[kFewViews];
    bool* skipped = nullptr;
    // The batch's sphere is fixed and does not follow bones or local transforms, so a deformable
    // instance cannot be culled by it.
    if (!instance.mbDeformable && mbCulling) {
        skipped = recordCount <= kFewViews
                      ? fewSkipped
                      : static_cast<bool*>(heap.Alloc(uint32_t(recordCount) * sizeof(bool), alignof(bool)));
    }
    // With culling off, or if the heap had no room for the flags, the pointer is null and the
    // batch is drawn in every view. Drawing too much is the harmless side to fail on.
    if (skipped) {
        std::fill(skipped, skipped + recordCount, false);
        // The sphere is scaled but neither turned nor moved, so the record's frustum has to be
        // given in the object's own rotated and translated space.
        Sphere sphere = batch.mBoundingSphere;
        sphere.mCenter = sphere.mCenter * mMaxScale;
        sphere.mRadius *= mMaxScale;
        int32_t drawn = recordCount;
        for (int32_t i = 0; i < recordCount; ++i) {
            const MeshViewRecord& record = submission.mpRecords[i];
            if (record.mbCulled && !record.mFrustum.TestSphere(sphere)) {
                skipped[i] = true;
                --drawn;
            }
        }
        // Leaves before the light group and the dirty bits are looked at, so a batch out of sight
        // costs no rebuild. Records not marked as culled count as drawn and keep the batch alive.
        if (drawn == 0)
            return;
    }

    // Stencil value and draw flags from the light group.
    uint32_t stencil = 0;
    uint32_t drawFlags = 0;
    // Without a light group both values stay 0: no light features, and no shadowed draw further
    // down, which requires a stencil above 0.
    if (const LightGroupInstance* const lights = GetLightGroupInstance(set.mLightGroupIndex)) {
        drawFlags = lights->GetFeatureWord(batch.mTextureIndices.mIndex[0] >= 0 ? 0 : 1);
        if ((material.mFlags & K3MaterialInstance::eFlag_ShadowReceive) && !bAfter &&
            (mbRecieveShadowsDecal || mbReceiveShadowsNew)) {
            // A block value of 0 or more overrides the group's; a negative one means none was
            // given. With a block value of -1 and a group value of 3 the stencil is 3. A negative
            // group value ends as 0, no shadows.
            const int32_t value = submission.mpBlock->mShadowStencil >= 0
                                      ? submission.mpBlock->mShadowStencil
                                      : (lights->GetGroup() ? lights->GetGroup()->GetStencilValue() : 0);
            stencil = uint32_t(std::max(value, 0));
        }
    }

    if (set.mDirtyMask & eDirty_MaterialConstants) {
        // Equal records share one slot of the cache instead of an upload per draw.
        if (SharedParameterBufferCache* const cache = GetSharedParameterBufferCache()) {
            float record[kBatchRecordWords];
            FillBatchRecord(record, instance.mhD3DMesh.Get()->mMeshData, textures, alphaRef);
            if (!cache->AcquireBatch(set.mSharedParameterRef, set.mParameterGroup, &frame, record))
                return;
            set.mDirtyMask &= ~uint32_t(eDirty_MaterialConstants);
        }
    }
    if (set.mDirtyMask & eDirty_TextureBindings) {
        for (int32_t j = 0; j < 2; ++j) {
            if (textures[j])
                set.mParameterGroup.SetObject(kTextureParameters[j], textures[j]);
        }
        set.mDirtyMask &= ~uint32_t(eDirty_TextureBindings);
    }
    if (set.mDirtyMask & eDirty_RenderState) {
        // Starts from the default block, not from the set's last state, so that no value of an
        // earlier blend mode or mask setting survives. The object's and material's settings read
        // here take effect only when the render-state bit is raised.
        K3RenderStateBlock state = K3RenderStateBlock::kDefault;
        // The two blend flags are cleared first because AddBlendModeFlags adds to what is there;
        // the set's other flags are kept. The colour-write choice below reads the alpha flag, so
        // it has to come after this.
        set.mRenderFlags &= ~(kBlendFlag_AlphaTest | kBlendFlag_Alpha);
        AddBlendModeFlags(material.mBlendMode, set.mRenderFlags);
        state.SetValue(eRenderState_ZEnable, mbZTest);
        // The key counts from 1 (never); the field is clamped to the compare functions.
        state.SetDepthTestFunction(mZFunc.mZTestType);
        // A double-sided material turns culling off, except on an object that draws an outline,
        // which keeps it on.
        state.SetValue(eRenderState_CullMode,
                       (material.mFlags & K3MaterialInstance::eFlag_DoubleSided) && !bOutline ? 0u : 1u);
        state.SetBlendMode(material.mBlendMode, true);
        state.SetValue(eRenderState_ColorWrite,
                       set.mRenderFlags & kBlendFlag_Alpha ? kColorWriteNoAlpha : kColorWriteAll);
        if (IsAlphaTestMode(material.mBlendMode))
            state.SetValue(eRenderState_AlphaRef, uint32_t(std::clamp(alphaRef, 0.0f, 1.0f) * 255.0f));
        // An object that writes the mask does not also test it. The test compares bit 6 alone, so
        // the shadow value in the low six bits cannot make it fail.
        if (bMaskTest && !bMaskWrite) {
            state.SetValue(eRenderState_StencilEnable, 1);
            state.SetValue(eRenderState_StencilFunc, eRenderCompare_Equal);
            state.SetValue(eRenderState_StencilMask, kStencilMaskBit);
            state.SetValue(eRenderState_StencilRef,
                           mMaskTest.mVal == EnumRenderMaskTest::eRenderMaskTest_Set ? kStencilMaskBit : 0u);
        } else {
            state.SetValue(eRenderState_StencilEnable, 0);
            state.SetValue(eRenderState_StencilFunc, eRenderCompare_Always);
        }
        set.mRenderState = state;
        set.mDirtyMask &= ~uint32_t(eDirty_RenderState);
    }

    drawFlags |= set.mRenderFlags;
    // Removes the features the material's light model does not have, including blend flags. It
    // must follow the line that adds the set's flags. The view's flags and the shadowed flag are
    // added later, per view, and are not subject to it.
    drawFlags &= material.mLightModelFeatures;
    set.mParameterGroup.SetLastUsedFrame(uint32_t(frame.GetFrameNumber()));
    // A template: each pass gets its own copy, so state changed on one draw does not reach
    // another. Whatever differs by view or pass, such as the program, the key and the parameter
    // groups, is filled in on the copy.
    RenderInst draw;
    draw.mRenderState = set.mRenderState;
    draw.mpVertexState = submission.mpVertexState;
    draw.mpLabel = submission.mpLabel;
    draw.SetVertexRange(uint16_t(batch.mMinVertIndex), uint16_t(batch.mMaxVertIndex));
    if (batch.mNumPrimitives > 0)
        draw.SetPrimitives(kTriangleList, uint16_t(batch.mStartIndex), uint16_t(batch.mNumPrimitives), 0);

    // The set's groups, shared by every view: the material's textures, then the set's own.
    K3EffectParameterGroupList shared;
    if (material.mTextureBindings.mpBlock)
        shared.AddGroupCopy(heap, material.mTextureBindings);
    if (set.mParameterGroup.mpBlock)
        shared.AddGroupCopy(heap, set.mParameterGroup);

    // A render texture of the material is sampled through its light-map slot
    // in main views only (its own view must not read what it draws), and
    // asked for its target only when such a view draws: asking lets the
    // render texture's view draw.
    K3EffectParameterGroupList sampledTarget;
    int32_t sampledTargetId = eRenderTargetID_None;
    bool bTargetAsked = false;
    // Runs at most once per batch, at the first main view that draws it. The flag is set before
    // the checks, so a failed search is not repeated for later views. The id is stored only after
    // the reference has been put in the group; until then it stays none, and views neither bind
    // nor depend on the target.
    const auto findSampledTarget = [&] {
        bTargetAsked = true;
        MaterialRenderTextureService* const textures = Service<MaterialRenderTextureService>::Get();
        if (!material.mpRenderTexture || !textures || !submission.mpBlock->mpUsage || material.mLightmapSlot < 0 ||
            material.mLightmapSlot >= kMaterialTextureSlotCount)
            return;
        const int32_t target = textures->GetCurrentTarget(material.mpRenderTexture);
        if (target == eRenderTargetID_None)
            return;
        // Light-map slot 3 gives parameter 50. The slot was checked against the slot count above,
        // which keeps the parameter within the light-map range.
        const int32_t parameter = kLightmapParameterBase + material.mLightmapSlot;
        EffectParameterSet parameters;
        parameters.Add(parameter);
        K3EffectParameterGroup* const group = sampledTarget.AddNewGroup(heap, parameters);
        if (group && group->SetValue(parameter, EffectRenderTargetLookup::MakeReference(uint32_t(target), 0)))
            sampledTargetId = target;
    };

    K3EffectCache* const cache = mEffectVariants.empty() ? nullptr : GetEffectCache();
    const int32_t frameNumber = frame.GetFrameNumber();
    // Turns a pass and its feature flags into a program. Numbers start at 1, so number n reads
    // entry n - 1 and 0 gives null. It also gives null for a variant the packs lack, while
    // hasProgram stays true for it.
    const auto program = [&](int32_t pass, uint32_t features) -> K3EffectProgram* {
        const uint32_t number = set.mPassPrograms[pass];
        if (!cache || number == 0 || number > mEffectVariants.size() || !mEffectVariants[number - 1])
            return nullptr;
        return cache->GetProgram(&frame, frameNumber, mEffectVariants[number - 1], features);
    };

    for (int32_t i = 0; i < recordCount; ++i) {
        if (skipped && skipped[i])
            continue;
        const MeshViewRecord& record = submission.mpRecords[i];
        RenderView* const view = record.mpView;
        if (!view)
            continue;
        const float depth = record.mDepth;
        const bool bMain = view->mDesc.mViewKind == 0;
        // Only opaque batches that write depth go to the G-buffer. Alpha batches, those drawn
        // after the post effects and shadow-receiving decals take the forward path, even in a view
        // that has a G-buffer pass.
        const bool bGBuffer = HasPass(*view, ePassType_GBuffer) && mbZWrite && !bAlpha && !bAfter &&
                              !mbRecieveShadowsDecal;
        // Whether the colour draw writes depth. It stays false for a G-buffer batch, whose depth
        // the G-buffer draw lays down.
        bool bDepthWrite = false;
        if (!bGBuffer && bAlpha)
            bDepthWrite = bAlphaDepth;
        else if (!bGBuffer && mbZWrite)
            bDepthWrite = true;
        uint32_t flags = record.mFlags | drawFlags;
        // Shadowed drawing takes a stencil value and a main view, and the batch must be opaque
        // with depth writes or a decal that receives shadows. In other views the same batch is
        // drawn unshadowed.
        const bool bShadowed = stencil > 0 && bMain && (bGBuffer || (!bAlpha && mbZWrite) || mbRecieveShadowsDecal);
        if (bShadowed)
            flags |= kDrawFlagShadowed;
        // The order of the tests matters: after the post effects wins over the rest, and a
        // shadowed decal goes to the shadows pass even if it is alpha.
        const int32_t pass = bAfter      ? ePassType_MainAfterPostEffects
                             : bShadowed ? ePassType_MainShadows
                             : bAlpha    ? ePassType_MainAlpha
                                         : ePassType_MainPostShadows;
        const bool bPresent = HasPass(*view, pass);

        // The view's groups: the record's, the shared ones, then the matrices.
        K3EffectParameterGroupList groups = record.mParameters;
        groups.AddGroupsOf(heap, shared);
        if (bMain) {
            // Asked here and not before the loop, so a batch seen only by other views does not
            // cause the texture to be rendered.
            if (!bTargetAsked)
                findSampledTarget();
            // In front of the material's own binding of the slot.
            if (sampledTargetId != eRenderTargetID_None) {
                groups.AddGroupsOf(heap, sampledTarget);
                // Declared for each main view that samples the target, as the dependency is
                // recorded on the view.
                view->AddTargetDependency(*submission.mpBlock->mpUsage, sampledTargetId);
            }
        }
        // Bone palettes come before local transforms and are the same in each view; local
        // transforms are looked up in the row of this record. If the palette was not built the
        // draw is added without a matrix group.
        if (bWithMatrices) {
            K3EffectParameterGroup* matrices = nullptr;
            if (bBonePalette)
                matrices = submission.mpBonePalettes[batch.mBonePaletteIndex];
            else if (batch.mLocalTransformIndex >= 0 && batch.mLocalTransformIndex < submission.mLocalTransformCount)
                matrices = submission.mpLocalTransforms[i * submission.mLocalTransformCount + batch.mLocalTransformIndex];
            if (matrices)
                groups.AddGroup(heap, matrices);
        }
        // Copies the template into one pass of this view and returns the copy, so the caller can
        // adjust its state. Null means the view has no such pass, and callers must test for it
        // before changing state. The pass's own parameter groups go in first, then the view's,
        // with list memory from the pass's heap.
        const auto addDraw = [&](int32_t passType, K3EffectProgram* drawProgram, uint64_t key) -> RenderInst* {
            RenderPass* const target = view->GetPass(passType);
            if (!target)
                return nullptr;
            RenderInst* const added = target->AddRenderInstCopy(draw);
            added->mParameterGroups = target->mParameterGroups;
            added->mParameterGroups.AddGroupsOf(*target->mpHeap, groups);
            added->mpProgram = drawProgram;
            added->mSortKey = key;
            return added;
        };
        const uint64_t depthKey = MakeDepthSortKey(depth);

        // Goes into the same pass as the colour draw, with order 0 against 2 or more for the
        // batches, so the key alone puts the depth first. Depth writing is switched on here
        // because the colour draw of such a batch leaves it off.
        if (bPresent && bAlpha && bPreZ) {
            // The alpha pre-pass lays depth down before the colour.
            if (RenderInst* const preZ = addDraw(pass, program(eMaterialPass_PreZ, flags),
                                                 MakeBackToFrontSortKey(kind, layer, kPreZOrder, depth)))
                preZ->mRenderState.SetValue(eRenderState_ZWrite, 1);
        } else if (bGBuffer) {
            // An unshadowed draw outside brushes uses the depth program in the G-buffer when the
            // block asks for linear depth; otherwise the full G-buffer program runs.
            const bool bPreZProgram = !bShadowed && !submission.mpBlock->mbBrush && submission.mpBlock->mbLinearDepth;
            // The write setting wins over the test setting, as it does in the set's render state.
            const uint32_t maskMode = uint32_t(bMaskWrite ? mMaskWrite.mVal : mMaskTest.mVal);
            const auto gbufferDraw = [&](int32_t materialPass) {
                K3EffectProgram* const gbufferProgram = program(materialPass, flags);
                RenderInst* const added = addDraw(ePassType_GBuffer, gbufferProgram,
                                                  MakeProgramSortKey(false, layer, bMaskWrite, depth,
                                                                     reinterpret_cast<const void* const*>(&gbufferProgram)));
                if (!added)
                    return;
                K3RenderStateBlock& state = added->mRenderState;
                state.SetValue(eRenderState_StencilEnable, 1);
                state.SetValue(eRenderState_StencilPass, eStencilOp_Replace);
                // In mode 2 a stencil of 5 becomes 5 | 64 = 69. When the mask is only tested, the
                // comparison reads bit 6 of this and the write stores the low six bits, so one
                // reference serves both. When the mask is written, all seven bits are stored.
                state.SetValue(eRenderState_StencilRef, maskMode == 2 ? stencil | kStencilMaskBit : stencil);
                state.SetValue(eRenderState_StencilWriteMask, bMaskWrite ? kStencilWriteAll : kStencilWriteShadow);
                state.SetValue(eRenderState_ZWrite, 1);
            };
            gbufferDraw(bPreZProgram ? eMaterialPass_PreZ : eMaterialPass_GBuffer);
            // The outline gets a G-buffer draw of its own only for shadowed batches, and only if
            // the material has that pass.
            if (bOutline && bShadowed && hasProgram(eMaterialPass_GBufferOutline))
                gbufferDraw(eMaterialPass_GBufferOutline);
        }
        // A batch that is not in the G-buffer still has to mark its pixels. This draw writes bit 6
        // alone and no depth, so the shadow value beneath it survives. The full G-buffer pass is
        // preferred if the view has both.
        if (!bGBuffer && bMaskWrite && (HasPass(*view, ePassType_GBuffer) || HasPass(*view, ePassType_GBufferSimple))) {
            const int32_t maskPass = HasPass(*view, ePassType_GBuffer) ? ePassType_GBuffer : ePassType_GBufferSimple;
            if (RenderInst* const mask = addDraw(maskPass, program(eMaterialPass_PreZ, flags), depthKey)) {
                K3RenderStateBlock& state = mask->mRenderState;
                state.SetValue(eRenderState_ZWrite, 0);
                state.SetValue(eRenderState_StencilEnable, 1);
                state.SetValue(eRenderState_StencilFunc, eRenderCompare_Always);
                state.SetValue(eRenderState_StencilPass, eStencilOp_Replace);
                state.SetValue(eRenderState_StencilRef,
                               mMaskWrite.mVal == EnumRenderMaskWrite::eRenderMaskWrite_Set ? kStencilMaskBit : 0u);
                state.SetValue(eRenderState_StencilWriteMask, kStencilMaskBit);
            }
        }
        // With colour off, a batch that writes depth is still drawn, with its colour mask set to
        // 0. A G-buffer batch with colour off needs no draw here, as its depth write is false.
        if (bPresent && (bDepthWrite || mbColorWrite)) {
            // In a G-buffer view the depth is laid already: the colour draw tests equal, without alpha test.
            const uint32_t mainFlags = bGBuffer ? flags & ~kBlendFlag_AlphaTest : flags;
            K3EffectProgram* const mainProgram = program(eMaterialPass_Main, mainFlags);
            // Alpha draws are ordered by layer, batch order and depth, because blending depends on
            // the order. Opaque ones are grouped by program and vertex state instead.
            const uint64_t key = bAlpha ? MakeBackToFrontSortKey(kind, layer, submission.mOrder, depth)
                                        : MakeStateSortKey(kind, layer,
                                                           reinterpret_cast<const void* const*>(&mainProgram),
                                                           submission.mpVertexState);
            if (RenderInst* const main = addDraw(pass, mainProgram, key)) {
                K3RenderStateBlock& state = main->mRenderState;
                if (!bAlpha && bDepthWrite && mRenderQuality != 0) {
                    state.SetValue(eRenderState_StencilEnable, 1);
                    state.SetValue(eRenderState_StencilPass, eStencilOp_Replace);
                    state.SetValue(eRenderState_StencilRef, stencil);
                    state.SetValue(eRenderState_StencilWriteMask, kStencilWriteShadow);
                }
                state.SetValue(eRenderState_ZWrite, bDepthWrite);
                // The depth came from the G-buffer draw of the same triangles, so equal keeps just
                // the visible surface. Pixels cut out by the alpha test laid no depth there, so
                // the test need not run again.
                if (bGBuffer) {
                    state.SetValue(eRenderState_ZFunc, eRenderCompare_Equal);
                    state.SetValue(eRenderState_AlphaTest, 0);
                }
                if (!mbColorWrite)
                    state.SetValue(eRenderState_ColorWrite, 0);
            }
        }
        if (HasPass(*view, ePassType_ShadowCasters) && bCaster) {
            if (RenderInst* const caster = addDraw(ePassType_ShadowCasters, program(eMaterialPass_ShadowMap, flags),
                                                   depthKey))
                caster->mRenderState.SetValue(eRenderState_CullFlip, 0);
        }
        if (HasPass(*view, ePassType_ForceLinearDepth) && bLinearDepth) {
            if (RenderInst* const linear =
                    addDraw(ePassType_ForceLinearDepth, program(eMaterialPass_LinearDepth, flags), depthKey)) {
                // The batch is alpha and its template state may blend, which would mix depth
                // values, so blending is turned off. Depth is tested but left unchanged for the
                // draws that follow.
                K3RenderStateBlock& state = linear->mRenderState;
                state.SetValue(eRenderState_ZWrite, 0);
                state.SetValue(eRenderState_ZEnable, 1);
                state.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
                state.SetValue(eRenderState_BlendEnable, 0);
            }
        }
        // What follows is colour work: outline, glow and velocity. The shadow caster, mask and
        // linear depth draws stand above this line because they are wanted even from an object
        // that writes no colour.
        if (!mbColorWrite)
            continue;
        if (bPresent && bOutline) {
            K3EffectProgram* const outlineProgram = program(eMaterialPass_Outline, flags);
            // An alpha outline takes order 1, after the pre-pass and before the batches of its
            // layer. An opaque one uses a fixed kind and layer in place of the object's own.
            const uint64_t key = bAlpha ? MakeBackToFrontSortKey(kind, layer, kAlphaOutlineOrder, depth)
                                        : MakeStateSortKey(0, -32768,
                                                           reinterpret_cast<const void* const*>(&outlineProgram),
                                                           submission.mpVertexState);
            if (RenderInst* const outline = addDraw(pass, outlineProgram, key))
                outline->mRenderState.SetValue(eRenderState_ZWrite, bAlpha ? false : mbZWrite);
        }
        if (bGlow && HasPass(*view, ePassType_Glow))
            addDraw(ePassType_Glow, program(eMaterialPass_Glow, flags), depthKey);
        // The view is not asked for the pass here; addDraw returns null if the view has none, and
        // nothing is added.
        if (bMain && submission.mpBlock->mbVelocity && hasProgram(eMaterialPass_Velocity))
            addDraw(ePassType_Velocity, program(eMaterialPass_Velocity, flags), depthKey);
    }
}

// Rebuilds the table of variants and the numbers the triangle sets hold into it. The numbers mean
// nothing without this very table, so both are made in one go. The material checks repeat those of
// SubmitBatch, and a set that fails one keeps only zeros, so it has no passes.
void RenderObject_Mesh::SelectEffectVariants(int32_t quality) {
    mEffectVariants.clear();
    // May be null. The passes are then still numbered, with null entries, so hasProgram answers as
    // it would with a cache.
    K3EffectCache* const cache = GetEffectCache();
    for (MeshInstance& instance : mMeshInstanceList) {
        D3DMesh* const mesh = instance.mhD3DMesh.IsLoaded() ? instance.mhD3DMesh.Get() : nullptr;
        if (!mesh)
            continue;
        const K3MeshData& data = mesh->mMeshData;
        for (int32_t k = 0; k < instance.mLODs.GetSize() && k < data.mLODs.GetSize(); ++k) {
            MeshLODInstance& lod = instance.mLODs[k];
            const K3MeshLOD& level = data.mLODs[k];
            for (int32_t b = 0; b < lod.mTriangleSets.GetSize(); ++b) {
                TriangleSetInstance& set = lod.mTriangleSets[b];
                // Cleared before any of the checks that skip the set, as a number left from the
                // earlier table would pick some other variant.
                std::fill(std::begin(set.mPassPrograms), std::end(set.mPassPrograms), 0u);
                if (b >= level.mBatches.GetSize())
                    continue;
                const K3MeshBatch& batch = level.mBatches[b];
                if (batch.mMaterialIndex < 0 || batch.mMaterialIndex >= instance.mMaterialIndices.GetSize())
                    continue;
                const int32_t materialIndex = instance.mMaterialIndices[batch.mMaterialIndex];
                if (materialIndex < 0 || materialIndex >= GetMaterialInstanceCount())
                    continue;
                const K3MaterialInstance& material = GetMaterialInstance(materialIndex);
                // The quality chooses the compiled entry, and with it the passes a set can have; a
                // material without an entry for it leaves the set's numbers at zero.
                const K3MaterialCompiledData* const entry =
                    material.mpMaterialData ? material.mpMaterialData->GetCompiledData(quality) : nullptr;
                if (!entry)
                    continue;
                // Passes are stored under the material blend modes, so the instance's mode is
                // mapped to one of those before comparing.
                const int32_t blendMode = GetMaterialBlendModeForBlendMode(material.mBlendMode);
                for (const K3MaterialPassData& pass : entry->mPasses) {
                    // The pass type indexes mPassPrograms and comes from the resource, so it is
                    // checked first. If two passes of one type match, the later one replaces the
                    // number of the earlier.
                    if (pass.mPassType < 0 || pass.mPassType >= TriangleSetInstance::kPassCount ||
                        pass.mBlendMode != blendMode)
                        continue;
                    // A pass the packs lack still counts as the material's: its draws carry no program.
                    K3EffectBucket* const bucket =
                        cache ? cache->GetEffectVariant(GetMaterialPass(pass.mPassType).mEffectType,
                                                        batch.mBatchUsage.mFlags, uint32_t(pass.mMaterialCrc),
                                                        uint32_t(pass.mMaterialCrc >> 32), -1)
                              : nullptr;
                    // Sets drawing with one variant share its entry.
                    const auto known = std::find(mEffectVariants.begin(), mEffectVariants.end(), bucket);
                    // A missing variant gets an entry of its own, which keeps its number above 0
                    // and so marks the pass as present.
                    if (!bucket || known == mEffectVariants.end()) {
                        mEffectVariants.push_back(bucket);
                        // Taken after the push, so the size is the new index plus one: the first
                        // variant is number 1, and 0 stays free for no pass.
                        set.mPassPrograms[pass.mPassType] = uint32_t(mEffectVariants.size());
                    } else {
                        set.mPassPrograms[pass.mPassType] = uint32_t(known - mEffectVariants.begin()) + 1;
                    }
                }
            }
        }
    }
}

// Hands the object's and the light groups' changes down to the triangle sets, and must run before
// submission for them to show that frame. Bits are only added; SubmitBatch clears those it has
// dealt with. Sets of all levels are marked, not just the level in use, so a level picked later
// still rebuilds what changed meanwhile.
void RenderObject_Mesh::PropagateDirtyBits() {
    const uint32_t objectBits = GetRenderDirty();
    for (MeshInstance& instance : mMeshInstanceList) {
        for (MeshLODInstance& lod : instance.mLODs) {
            for (TriangleSetInstance& set : lod.mTriangleSets) {
                set.mDirtyMask |= objectBits;
                if (const LightGroupInstance* const lights = GetLightGroupInstance(set.mLightGroupIndex))
                    set.mDirtyMask |= lights->GetDirtyFlags();
            }
        }
    }
}
