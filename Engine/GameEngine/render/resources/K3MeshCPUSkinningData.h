#pragma once

// A skinned mesh's vertices kept for skinning on the CPU: position, four bone
// weights and up to three normal-like vectors per vertex, in runs of
// vertices that share one set of at most four bones. Read with the mesh data
// and never changed afterwards; shared by the mesh data and every job that
// skins it, and deleted with the last reference.
//
// Source vertex layout in mData, run after run, mVertexSize bytes each:
// position as three floats (format 2), four 16-bit unsigned normalized
// weights (format 21; weight k goes with bone k of the run), then
// mNormalCount vectors of four unsigned normalized bytes (format 25) in the
// order normal, tangent, second normal.

#include "GameEngine/containers/BinaryBuffer.h"
#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3MeshBuffer.h"

#include <cstdint>
#include <vector>

// One run of vertices sharing a bone set. 16 bytes, stored as they are.
struct K3MeshCPUSkinningEntry {
    static constexpr uint32_t kMaxBones = 4;

    uint32_t mNumVerts = 0;
    // 0 to 4.
    uint32_t mBoneCount = 0;
    // Bone-palette positions; the first mBoneCount are used.
    uint16_t mBoneIndices[kMaxBones] = {};

    static void BuildMetaClassDescription(MetaClassDescription& description);
};

class K3MeshData;
class K3MeshVertexState;
class MetaClassDescription;
class MetaMemberDescription;
class String;

class K3MeshCPUSkinningData {
public:
    // The layout the skinning routines read.
    static constexpr int32_t kPositionFormat = 2;
    static constexpr int32_t kWeightFormat = 21;
    static constexpr int32_t kVectorFormat = 25;
    static constexpr uint32_t kVertexBaseSize = 20;
    static constexpr uint32_t kVectorSize = 4;
    static constexpr uint32_t kMaxVectors = 3;

    K3MeshCPUSkinningData() = default;
    // Every member and the data bytes; the copy has no references yet.
    K3MeshCPUSkinningData(const K3MeshCPUSkinningData& other) = default;
    K3MeshCPUSkinningData& operator=(const K3MeshCPUSkinningData& other) = default;

    // The member walk of its type description: the data installs no
    // operation of its own.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Positions, weights and vectors (when there are any) stored in the
    // formats the skinning routines read.
    bool HasSkinnedFormats() const;
    // Whether the data can be skinned for the mesh data that holds it: a
    // vertex layout the skinning routines read, at most four bones per run,
    // bone indices within the first bone palette (the bone map is built
    // from it; without one nothing is skinned), runs within the mesh's
    // vertex count and the bytes held. Says why not in *why.
    bool Check(const K3MeshData& meshData, String* why) const;
    // The part of the check the runs answer: at most four bones each, bone
    // indices below boneCount (the first bone palette's size, which the
    // bone map has), and together at most vertexCount vertices (the mesh's,
    // which the skinned buffer holds) and the bytes held.
    bool CheckRuns(uint32_t boneCount, uint64_t vertexCount, String* why) const;

    DCArray<K3MeshCPUSkinningEntry> mEntries;
    int32_t mPositionFormat = -1;
    int32_t mWeightFormat = -1;
    int32_t mNormalFormat = -1;
    // Bits 1, 2 and 5: normal, tangent, second normal.
    BitSetBase<1> mVertexStreams;
    uint32_t mNormalCount = 0;
    uint32_t mVertexSize = 0;
    BinaryBuffer mData;

private:
    friend void PtrModifyRefCount(K3MeshCPUSkinningData* data, int32_t delta);
    RefCount mRefCount;
};

void PtrModifyRefCount(K3MeshCPUSkinningData* data, int32_t delta);

// What a mesh instance keeps to skin one mesh on the CPU.
struct K3MeshCPUSkinningKernelSet;

// What a target's last skin was made from: a frame whose inputs are these
// again, while the buffer holds that skin or has its upload still to come,
// has nothing to skin.
struct K3MeshCPUSkinningRecord {
    Ptr<K3MeshCPUSkinningData> mpData;
    Ptr<K3MeshBuffer> mpBuffer;
    const K3MeshCPUSkinningKernelSet* mpKernels = nullptr;
    uint32_t mVertexCount = 0;
    // The buffer's contents stamp when the skin was queued.
    uint64_t mStamp = 0;
    // The mapped bone matrices, bytes as they were.
    std::vector<Matrix4> mBoneMatrices;
};

struct K3MeshCPUSkinningTarget {
    static constexpr int32_t kSkinnedPositionFormat = 2;
    // Four signed normalized 16-bit values.
    static constexpr int32_t kSkinnedVectorFormat = 20;

    // Per bone-palette position of the mesh, the skeleton's matrix index;
    // negative where no bone applies (identity).
    DCArray<int> mBoneMap;
    int32_t mSkinnedPositionFormat = -1;
    int32_t mSkinnedVectorFormat = -1;
    Ptr<K3MeshBuffer> mpSkinnedVertexBuffer;
    K3MeshCPUSkinningRecord mLastSkin;
};

// Adds to a vertex state cloned from the mesh a dynamic buffer of the mesh's
// vertex count holding the skinned position and the skinned vectors the
// skinning data has (normal, tangent, second normal), which the clone then
// reads instead of the mesh's own; the target keeps it. Null, with the
// target unchanged, when the mesh data has no skinning data or the state
// takes no further buffer.
K3MeshBuffer* AddSkinnedVertexBuffer(K3MeshCPUSkinningTarget& target, K3MeshVertexState& vertexState,
                                     const K3MeshData& meshData);

ENGINE_STRUCT_TYPE_NAME(K3MeshCPUSkinningEntry);
ENGINE_CLASS_TYPE_NAME(K3MeshCPUSkinningData);

template <>
struct MetaClassBuilder<K3MeshCPUSkinningData> {
    static void Build(MetaClassDescription& description);
};
