/*
 * Validates a mesh's CPU skinning data, sets up the dynamic buffer for its skinned vertices, and
 * describes the data and its runs to the meta system. Check tests formats, stream bits, vertex
 * size and bone palette, then leaves the runs to CheckRuns, which SubmitCPUSkinningJob also calls
 * directly with the bone map's and the buffer's sizes. AddSkinnedVertexBuffer does not run Check
 * itself. One table of vector streams drives both the count in Check and the buffer's attributes,
 * so the two agree on which streams matter.
 */
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace {

// The stream bits of the vectors, in their order in a source vertex, and
// the attributes the skinned buffer gives them.
struct SkinnedVector {
    uint32_t mStreamBit;
    int32_t mKind;
    int32_t mIndex;
};
// The order is binding: the kernels write vector n of a source vertex as vector n of the skinned
// one, and AddSkinnedVertexBuffer lists the attributes in this order. The second normal shares the
// normal's semantic and is told apart by index 1.
constexpr SkinnedVector kSkinnedVectors[] = {
    {K3MeshData::kStream_Normal, eVertexSemantic_Normal, 0},
    {K3MeshData::kStream_Tangent, eVertexSemantic_Tangent, 0},
    {K3MeshData::kStream_SecondNormal, eVertexSemantic_Normal, 1},
};

// The attribute lets the compiler check a call's values, from parameter 3 on, against the format
// string in parameter 2.
bool Refuse(String* why, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The result is false whatever the arguments, so a check can give its reason and fail in one
// return statement.
bool Refuse(String* why, const char* format, ...) {
    // A null why skips the formatting, as when SubmitCPUSkinningJob checks the runs and wants only
    // the answer.
    if (why) {
        // vsnprintf cuts a longer message to 191 characters and the terminator.
        char text[192];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(text, sizeof(text), format, arguments);
        va_end(arguments);
        *why = text;
    }
    return false;
}

} // namespace

void PtrModifyRefCount(K3MeshCPUSkinningData* data, int32_t delta) {
    AdjustRefCountDestroyAtZero(data, data->mRefCount, delta);
}

int32_t K3MeshCPUSkinningData::Serialize(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* stream) {
    return MetaOperation_Serialize(object, description ? description : GetMetaClassDescription<K3MeshCPUSkinningData>(),
                                   member, stream);
}

bool K3MeshCPUSkinningData::HasSkinnedFormats() const {
    // Without vectors their format is not looked at, so it may keep its default of -1.
    return mPositionFormat == kPositionFormat && mWeightFormat == kWeightFormat &&
           (mNormalCount == 0 || mNormalFormat == kVectorFormat);
}

bool K3MeshCPUSkinningData::Check(const K3MeshData& meshData, String* why) const {
    if (!HasSkinnedFormats())
        return Refuse(why, "formats %d (position), %d (weights), %d (vectors) are not skinned", mPositionFormat,
                      mWeightFormat, mNormalFormat);
    // Stream bits outside the table are not counted and do not fail the check.
    uint32_t vectors = 0;
    for (const SkinnedVector& vector : kSkinnedVectors)
        vectors += mVertexStreams.Test(vector.mStreamBit) ? 1u : 0u;
    if (mNormalCount != vectors)
        return Refuse(why, "%u vectors per vertex, the stream bits name %u", mNormalCount, vectors);
    // Position (12 bytes) and weights (8) make the base of 20; with a normal and a tangent the
    // size must be 20 + 4 x 2 = 28.
    const uint32_t vertexSize = kVertexBaseSize + kVectorSize * vectors;
    if (mVertexSize != vertexSize)
        return Refuse(why, "vertex size %u, %u vectors make %u", mVertexSize, vectors, vertexSize);
    // The palette count is tested first, so palette 0 is not read when there is none.
    if (meshData.mBonePalettes.GetSize() == 0 || meshData.mBonePalettes[0].GetSize() == 0)
        return Refuse(why, "no bones in the first bone palette");
    return CheckRuns(uint32_t(meshData.mBonePalettes[0].GetSize()), meshData.mVertexCount, why);
}

// Relies on mVertexSize being right already: Check compares it beforehand, and
// SubmitCPUSkinningJob first finds a kernel set with that source stride. Data without runs passes,
// as it covers nothing.
bool K3MeshCPUSkinningData::CheckRuns(uint32_t boneCount, uint64_t vertexCount, String* why) const {
    // Summed in 64 bits: run lengths of 32 bits each could wrap a narrower total to a small number
    // that passes the limits below.
    uint64_t covered = 0;
    for (int32_t run = 0; run < mEntries.GetSize(); ++run) {
        const K3MeshCPUSkinningEntry& entry = mEntries[run];
        // Must precede the index loop, which would otherwise read past the four stored indices.
        // RunCPUSkinning also picks its kernel by this count, from a table of five.
        if (entry.mBoneCount > K3MeshCPUSkinningEntry::kMaxBones)
            return Refuse(why, "run %d has %u bones, at most %u", run, entry.mBoneCount,
                          K3MeshCPUSkinningEntry::kMaxBones);
        // Slots past mBoneCount are not tested. With 60 bones, a used index of 59 passes and 60 is
        // refused.
        for (uint32_t k = 0; k < entry.mBoneCount; ++k)
            if (entry.mBoneIndices[k] >= boneCount)
                return Refuse(why, "run %d uses bone %u, the first bone palette has %u", run, entry.mBoneIndices[k],
                              boneCount);
        covered += entry.mNumVerts;
    }
    // Covering fewer vertices than the mesh has is allowed; SubmitCPUSkinningJob fills the
    // remainder of the block with zeros.
    if (covered > vertexCount)
        return Refuse(why, "runs cover %llu vertices, the mesh has %llu", static_cast<unsigned long long>(covered),
                      static_cast<unsigned long long>(vertexCount));
    // For example, 1000 vertices of 28 bytes need 28000 bytes; data left over after the runs is
    // accepted.
    const uint64_t bytes = covered * mVertexSize;
    if (bytes > uint64_t(mData.GetSize()))
        return Refuse(why, "runs take %llu bytes, the data holds %d", static_cast<unsigned long long>(bytes),
                      mData.GetSize());
    return true;
}

K3MeshBuffer* AddSkinnedVertexBuffer(K3MeshCPUSkinningTarget& target, K3MeshVertexState& vertexState,
                                     const K3MeshData& meshData) {
    const K3MeshCPUSkinningData* const data = meshData.mpCPUSkinningData.Get();
    if (!data)
        return nullptr;
    // Room for the position and every row of the table; count says how many are in use.
    K3MeshAttributeDesc attributes[1 + std::size(kSkinnedVectors)];
    int32_t count = 0;
    attributes[count++] = {K3MeshCPUSkinningTarget::kSkinnedPositionFormat, eVertexSemantic_Position, 0};
    for (const SkinnedVector& vector : kSkinnedVectors)
        if (data->mVertexStreams.Test(vector.mStreamBit))
            attributes[count++] = {K3MeshCPUSkinningTarget::kSkinnedVectorFormat, vector.mKind, vector.mIndex};
    // With a normal and a tangent a skinned vertex takes 12 + 8 + 8 = 28 bytes.
    // SubmitCPUSkinningJob refuses a buffer whose stride differs from the one its kernels write.
    K3MeshBuffer* const buffer =
        vertexState.AddVertexBuffer(meshData.mVertexCount, attributes, count, eGFXUsage_Dynamic, false, nullptr);
    if (!buffer)
        return nullptr;
    // Set only once the buffer exists. FindCPUSkinningKernels chooses the output encoding from
    // these two formats, so they must stay the ones used in the attributes above.
    target.mSkinnedPositionFormat = K3MeshCPUSkinningTarget::kSkinnedPositionFormat;
    target.mSkinnedVectorFormat = K3MeshCPUSkinningTarget::kSkinnedVectorFormat;
    target.mpSkinnedVertexBuffer = buffer;
    return buffer;
}

void K3MeshCPUSkinningEntry::BuildMetaClassDescription(MetaClassDescription& description) {
    using Entry = K3MeshCPUSkinningEntry;
    MetaClassDescription* const u32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* const u16 = GetMetaClassDescription<uint16_t>();
    // The indices follow two 32-bit counts and are 2 bytes each, so the four rows below lie at
    // offsets 8, 10, 12 and 14. A larger kMaxBones would need further rows.
    constexpr uint32_t bones = uint32_t(offsetof(Entry, mBoneIndices));
    const ContainerMeta::MemberLayout layout[] = {
        {"mNumVerts", uint32_t(offsetof(Entry, mNumVerts)), 0, u32},
        {"mBoneCount", uint32_t(offsetof(Entry, mBoneCount)), 0, u32},
        {"mBoneIndices[0]", bones, 0, u16},
        {"mBoneIndices[1]", bones + 2, 0, u16},
        {"mBoneIndices[2]", bones + 4, 0, u16},
        {"mBoneIndices[3]", bones + 6, 0, u16},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<K3MeshCPUSkinningData>::Build(MetaClassDescription& description) {
    // Not standard-layout (the reference count is private): offsets are
    // measured on an object.
    const K3MeshCPUSkinningData probe;
    auto at = [&probe](const void* member) { return ContainerMeta::OffsetWithin(&probe, member); };
    MetaClassDescription* const i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const u32 = GetMetaClassDescription<uint32_t>();
    constexpr uint32_t kEnum = MemberFlag_EnumIntType;
    // mRefCount has no row: it counts the references to this object in memory and is not part of
    // the mesh's data.
    const ContainerMeta::MemberLayout layout[] = {
        {"mEntries", at(&probe.mEntries), 0, GetMetaClassDescription<DCArray<K3MeshCPUSkinningEntry>>()},
        {"mPositionFormat", at(&probe.mPositionFormat), kEnum, i32},
        {"mWeightFormat", at(&probe.mWeightFormat), kEnum, i32},
        {"mNormalFormat", at(&probe.mNormalFormat), kEnum, i32},
        {"mVertexStreams", at(&probe.mVertexStreams), 0, GetMetaClassDescription<BitSetBase<1>>()},
        {"mNormalCount", at(&probe.mNormalCount), 0, u32},
        {"mVertexSize", at(&probe.mVertexSize), 0, u32},
        {"mData", at(&probe.mData), 0, GetMetaClassDescription<BinaryBuffer>()},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
