#pragma once

// A skinned mesh's vertices kept for skinning on the CPU: position, four bone
// weights and up to three normal-like vectors per vertex, in runs of
// vertices that share one set of at most four bones. Read with the mesh data
// and never changed afterwards; shared by the mesh data and every job that
// skins it, and deleted with the last reference.

#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

// One run of vertices sharing a bone set. 16 bytes, stored as they are.
struct K3MeshCPUSkinningEntry {
    uint32_t mNumVerts = 0;
    // 0 to 4.
    uint32_t mBoneCount = 0;
    // Bone-palette positions; the first mBoneCount are used.
    uint16_t mBoneIndices[4] = {};
};

class K3MeshData;
class MetaClassDescription;
class MetaMemberDescription;
class String;

class K3MeshCPUSkinningData {
public:
    K3MeshCPUSkinningData() = default;

    // Member by member, as its type description lists them.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Whether the data can be skinned for the mesh data that holds it: bone
    // counts and bone indices within the first bone palette, runs within
    // the bytes held and the mesh's vertex count, a vertex layout some kernel
    // set reads. Says why not in *why.
    bool Check(const K3MeshData& meshData, String* why) const;

    DCArray<K3MeshCPUSkinningEntry> mEntries;
    int32_t mPositionFormat = -1;
    int32_t mWeightFormat = -1;
    int32_t mNormalFormat = -1;
    BitSetBase<1> mVertexStreams;
    uint32_t mNormalCount = 0;
    uint32_t mVertexSize = 0;

private:
    friend void PtrModifyRefCount(K3MeshCPUSkinningData* data, int32_t delta);
    RefCount mRefCount;
};

void PtrModifyRefCount(K3MeshCPUSkinningData* data, int32_t delta);

ENGINE_CLASS_TYPE_NAME(K3MeshCPUSkinningEntry);
ENGINE_CLASS_TYPE_NAME(K3MeshCPUSkinningData);
