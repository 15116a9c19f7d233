// The mesh instances of a mesh render object: one per distinct loaded
// resource, rebuilt lazily when the keys name another set of resources, set
// up with the resource's levels, its own clones of the vertex states and the
// resource's property set as a parent of the agent's scene properties, torn
// down when the resource changes, bound to the agent's skeleton, and the
// object's bounds taken from them. Main thread only.

#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/objects/MeshBindingStorage.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

namespace {

// The effect parameters every triangle set binds, and those of its two textures.
constexpr int32_t kTriangleSetParameters[] = {4, 5};
constexpr int32_t kFirstTextureParameter = 17;
constexpr int32_t kSecondTextureParameter = 18;

EffectParameterSet TriangleSetParameters(const K3MeshBatch& batch) {
    EffectParameterSet set;
    for (const int32_t id : kTriangleSetParameters)
        set.Add(id);
    if (batch.mTextureIndices.mIndex[0] >= 0)
        set.Add(kFirstTextureParameter);
    if (batch.mTextureIndices.mIndex[1] >= 0)
        set.Add(kSecondTextureParameter);
    return set;
}

void MergeBox(BoundingBox& into, const BoundingBox& box) {
    into.mMin = Vector3(std::min(into.mMin.x, box.mMin.x), std::min(into.mMin.y, box.mMin.y),
                        std::min(into.mMin.z, box.mMin.z));
    into.mMax = Vector3(std::max(into.mMax.x, box.mMax.x), std::max(into.mMax.y, box.mMax.y),
                        std::max(into.mMax.z, box.mMax.z));
}

// The resource the handle's record holds now, without loading it. While the
// cache unloads a resource its record is no longer "loaded" but still holds
// the object whose change callbacks are running.
D3DMesh* HeldResource(const Handle<D3DMesh>& handle) {
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info ? static_cast<D3DMesh*>(info->GetObject()) : nullptr;
}

// Skeleton index of each palette entry's bone; -1 where the skeleton has none.
bool FillBoneMap(DCArray<int32_t>& map, const DCArray<K3MeshBonePaletteEntry>& palette,
                 const DCArray<Symbol>& boneNames) {
    map.Truncate(0);
    if (!map.DoSetNumElements(palette.GetSize()))
        return false;
    for (int32_t k = 0; k < palette.GetSize(); ++k) {
        const Symbol* const found = std::find(boneNames.begin(), boneNames.end(), palette[k].mBoneName);
        map[k] = found == boneNames.end() ? -1 : int32_t(found - boneNames.begin());
    }
    return true;
}

} // namespace

// ---- Level records -------------------------------------------------------------------------

RenderObject_Mesh::MeshLODInstance::MeshLODInstance(const MeshLODInstance& other) {
    CopyFrom(other);
}

RenderObject_Mesh::MeshLODInstance::MeshLODInstance(MeshLODInstance&& other) noexcept
    : mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere),
      mTriangleSets(other.mTriangleSets),
      mLODValue(other.mLODValue),
      mpParameterBindingStorage(other.mpParameterBindingStorage),
      mParameterBindingStorageSize(other.mParameterBindingStorageSize) {
    // The storage does not move, so the copied sets still point into it.
    other.mpParameterBindingStorage = nullptr;
    other.mParameterBindingStorageSize = 0;
    other.mTriangleSets.Truncate(0);
}

RenderObject_Mesh::MeshLODInstance& RenderObject_Mesh::MeshLODInstance::operator=(const MeshLODInstance& other) {
    if (&other != this)
        CopyFrom(other);
    return *this;
}

RenderObject_Mesh::MeshLODInstance& RenderObject_Mesh::MeshLODInstance::operator=(MeshLODInstance&& other) noexcept {
    if (&other == this)
        return *this;
    FreeBindingStorage();
    mBoundingBox = other.mBoundingBox;
    mBoundingSphere = other.mBoundingSphere;
    mTriangleSets = other.mTriangleSets;
    mLODValue = other.mLODValue;
    mpParameterBindingStorage = other.mpParameterBindingStorage;
    mParameterBindingStorageSize = other.mParameterBindingStorageSize;
    other.mpParameterBindingStorage = nullptr;
    other.mParameterBindingStorageSize = 0;
    other.mTriangleSets.Truncate(0);
    return *this;
}

void RenderObject_Mesh::MeshLODInstance::CopyFrom(const MeshLODInstance& other) {
    mBoundingBox = other.mBoundingBox;
    mBoundingSphere = other.mBoundingSphere;
    mLODValue = other.mLODValue;
    mTriangleSets = other.mTriangleSets;
    const bool bStored = other.mpParameterBindingStorage && AllocateBindingStorage(other.mParameterBindingStorageSize);
    if (bStored)
        std::memcpy(mpParameterBindingStorage, other.mpParameterBindingStorage, mParameterBindingStorageSize);
    else
        FreeBindingStorage();
    // A copied set points at the same place in this level's storage; one
    // whose table lay elsewhere (or that has no storage now) binds nothing.
    const uint8_t* const otherBegin = other.mpParameterBindingStorage;
    const uint8_t* const otherEnd = otherBegin + other.mParameterBindingStorageSize;
    for (TriangleSetInstance& set : mTriangleSets) {
        const uint8_t* const table = reinterpret_cast<const uint8_t*>(set.mParameterGroup.mpBlock);
        if (bStored && table && table >= otherBegin && table < otherEnd)
            set.mParameterGroup.mpBlock = reinterpret_cast<uint32_t*>(mpParameterBindingStorage + (table - otherBegin));
        else
            set.mParameterGroup.Reset();
    }
}

bool RenderObject_Mesh::MeshLODInstance::AllocateBindingStorage(uint32_t bytes) {
    FreeBindingStorage();
    if (bytes == 0)
        return true;
    // Value-initialised: zero-filled.
    mpParameterBindingStorage = new (std::nothrow) uint8_t[bytes]();
    if (!mpParameterBindingStorage)
        return false;
    mParameterBindingStorageSize = bytes;
    return true;
}

void RenderObject_Mesh::MeshLODInstance::FreeBindingStorage() {
    delete[] mpParameterBindingStorage;
    mpParameterBindingStorage = nullptr;
    mParameterBindingStorageSize = 0;
}

// ---- Vertex animation records ------------------------------------------------------------

RenderObject_Mesh::VertexAnimationInstance&
RenderObject_Mesh::VertexAnimationInstance::operator=(VertexAnimationInstance&& other) noexcept {
    if (&other == this)
        return *this;
    Release();
    mpFirst = other.mpFirst;
    mpSecond = other.mpSecond;
    other.mpFirst = nullptr;
    other.mpSecond = nullptr;
    return *this;
}

void RenderObject_Mesh::VertexAnimationInstance::CloneFrom(const VertexAnimationInstance& other) {
    mpFirst = other.mpFirst ? other.mpFirst->Clone().release() : nullptr;
    mpSecond = other.mpSecond ? other.mpSecond->Clone().release() : nullptr;
}

void RenderObject_Mesh::VertexAnimationInstance::Release() {
    delete mpFirst;
    delete mpSecond;
    mpFirst = nullptr;
    mpSecond = nullptr;
}

// ---- Rebuild -------------------------------------------------------------------------------

void RenderObject_Mesh::PrepareToDraw(const RenderObjectFrameContext& context) {
    mPrepareFrame = context.mFrameNumber;
    EnsureMeshInstances();
}

bool RenderObject_Mesh::AreMeshInstancesCurrent(const Set<D3DMesh*>& wanted) const {
    if (int32_t(wanted.size()) != mMeshInstanceList.GetSize())
        return false;
    for (const MeshInstance& instance : mMeshInstanceList) {
        if (!instance.mbSetUp || !instance.mhD3DMesh.IsLoaded())
            return false;
        if (wanted.find(instance.mhD3DMesh.Get()) == wanted.end())
            return false;
    }
    return true;
}

void RenderObject_Mesh::EnsureMeshInstances() {
    if (mbPreparedToDraw)
        return;
    mbPreparedToDraw = true;

    Set<D3DMesh*> wanted;
    const auto want = [&wanted](const Handle<D3DMesh>& handle) {
        if (D3DMesh* const mesh = handle.Get())
            wanted.insert(mesh);
    };
    want(mhMesh);
    for (const Handle<D3DMesh>& handle : mMeshList)
        want(handle);
    // The instances stand, but the light groups follow their keys.
    if (AreMeshInstancesCurrent(wanted)) {
        RebuildLightGroups();
        return;
    }

    DestroyMeshInstances();
    // Instances are the targets of their key callbacks: the list must not
    // move while they are set up.
    const int32_t missing = int32_t(wanted.size()) - mMeshInstanceList.GetCapacity();
    if (missing > 0 && !mMeshInstanceList.Resize(missing))
        return;
    // The new records' key callbacks.
    Set<void*> built;
    AddMeshInstance(mhMesh, wanted, built);
    for (const Handle<D3DMesh>& handle : mMeshList)
        AddMeshInstance(handle, wanted, built);
    BuildMaterialInstances(built);
    BuildTextureInstances();
    if (mMeshInstanceList.GetSize() > 0)
        RecomputeBounds();
    // The new per-resource keys reach the new records and material instances.
    if (PropertySet* const agent = mhAgentProperties.Get())
        agent->CallCallbacksOfTargets(built);
    // Overrides given before the instances existed apply now.
    ApplyTextureOverrides();
    RebuildLightGroups();
}

void RenderObject_Mesh::AddMeshInstance(const Handle<D3DMesh>& handle, Set<D3DMesh*>& wanted, Set<void*>& built) {
    D3DMesh* const mesh = handle.Get();
    // Not loaded, or already used by an earlier handle.
    if (!mesh || wanted.find(mesh) == wanted.end())
        return;
    MeshInstance* const instance = mMeshInstanceList.AddElement();
    if (!instance)
        return;
    instance->mhD3DMesh = handle;
    SetUpMeshInstance(*instance, built);
    wanted.erase(mesh);
}

void RenderObject_Mesh::SetUpMeshInstance(MeshInstance& instance, Set<void*>& built) {
    if (instance.mbSetUp)
        return;
    instance.mbVisible = true;
    D3DMesh* const mesh = instance.mhD3DMesh.Get();
    instance.mhSceneProperties = mhSceneProperties;
    if (!mesh)
        return;
    const K3MeshData& data = mesh->mMeshData;
    instance.mbDeformable = (data.mFlags.mFlags & K3MeshData::kFlag_Skinned) != 0;
    instance.mBoundingSphere = data.mBoundingSphere;
    instance.mBoundingBox = data.mBoundingBox;

    instance.mhMeshProperties = mesh->mhMeshProperties;
    PropertySet* const scene = instance.mhSceneProperties.Get();
    if (scene && instance.mhMeshProperties.IsLoaded())
        scene->AddParent(instance.mhMeshProperties);
    if (PropertySet* const agent = mhAgentProperties.Get())
        agent->AddKeyCallback(mesh->GetVisibilityKey(),
                              CreateMethodCallback(&instance, &instance, &MeshInstance::SetVisible));
    built.insert(&instance);

    BuildLevels(instance, data);
    BuildVertexStates(instance, data);
    mesh->mChangeCallbacks.Add(CreateMethodCallback(this, this, &RenderObject_Mesh::OnMeshChanged));
    instance.mbSetUp = true;
}

// One level record per level of the data, each with a triangle set per
// batch whose parameter group lies in the level's own storage.
void RenderObject_Mesh::BuildLevels(MeshInstance& instance, const K3MeshData& data) {
    // Sized while empty: built levels never move.
    if (!instance.mLODs.DoSetNumElements(data.mLODs.GetSize()))
        return;
    for (int32_t k = 0; k < data.mLODs.GetSize(); ++k) {
        const K3MeshLOD& level = data.mLODs[k];
        MeshLODInstance& record = instance.mLODs[k];
        record.mBoundingBox = level.mBoundingBox;
        record.mBoundingSphere = level.mBoundingSphere;
        record.mLODValue = int32_t(level.mVertexStateIndex);
        if (!record.mTriangleSets.DoSetNumElements(level.mBatches.GetSize()))
            continue;
        uint32_t bytes = 0;
        for (const K3MeshBatch& batch : level.mBatches)
            bytes += MeshBindingStorage::TableBytes(TriangleSetParameters(batch));
        if (!record.AllocateBindingStorage(bytes))
            continue;
        MeshBindingStorage::Carver carver(record.GetBindingStorage(), record.GetBindingStorageSize());
        for (int32_t b = 0; b < level.mBatches.GetSize(); ++b) {
            const EffectParameterSet set = TriangleSetParameters(level.mBatches[b]);
            record.mTriangleSets[b].mParameterGroup.CreateFromSet(carver, set);
        }
    }
}

// The instance's own clones, with the renderer's default colour streams
// merged in for the colours the mesh does not carry.
void RenderObject_Mesh::BuildVertexStates(MeshInstance& instance, const K3MeshData& data) {
    if (!instance.mVertexStates.DoSetNumElements(data.mVertexStates.GetSize()))
        return;
    const uint32_t frame = uint32_t(mPrepareFrame);
    for (int32_t i = 0; i < data.mVertexStates.GetSize(); ++i) {
        K3MeshVertexState* const clone = K3MeshVertexState::CloneSharingBuffers(data.mVertexStates[i]);
        instance.mVertexStates[i].mpState = clone;
        if (!clone)
            continue;
        const struct {
            uint32_t mStreamBit;
            int32_t mSlot;
        } defaults[] = {
            {K3MeshData::kStream_Color0, eBuiltInMesh_DefaultColor0},
            {K3MeshData::kStream_Color1, eBuiltInMesh_DefaultColor1},
        };
        for (const auto& entry : defaults) {
            if (data.mVertexStreams.Test(entry.mStreamBit))
                continue;
            if (const K3MeshVertexState* const builtIn = GetBuiltInVertexState(entry.mSlot, frame))
                clone->MergeBuffersFrom(*builtIn);
        }
        if (data.mpCPUSkinningData)
            AddSkinnedVertexBuffer(instance.mSkinningTarget, *clone, data);
    }
}

// ---- Teardown ------------------------------------------------------------------------------

void RenderObject_Mesh::TearDownMeshInstance(MeshInstance& instance) {
    if (D3DMesh* const mesh = HeldResource(instance.mhD3DMesh))
        mesh->mChangeCallbacks.RemoveAllForTarget(this);
    SharedParameterBufferCache* const cache = GetSharedParameterBufferCache();
    for (MeshLODInstance& level : instance.mLODs) {
        for (TriangleSetInstance& set : level.mTriangleSets) {
            if (cache && !set.mSharedParameterRef.IsEmpty())
                cache->Release(set.mSharedParameterRef);
            set.mSharedParameterRef = SharedParameterBufferHandle();
            set.mParameterGroup.Reset();
        }
        level.mTriangleSets.Truncate(0);
    }
    instance.mLODs.Truncate(0);
    if (PropertySet* const agent = mhAgentProperties.Get())
        agent->RemoveCallbacksOf(&instance, Symbol());
    PropertySet* const scene = instance.mhSceneProperties.Get();
    if (scene && instance.mhMeshProperties.IsLoaded())
        scene->RemoveParent(instance.mhMeshProperties, 0, false);
    instance.mhMeshProperties.Clear();
    instance.mhSceneProperties.Clear();
    instance.mVertexStates.Truncate(0);
    instance.mTextureIndices.Truncate(0);
    instance.mMaterialIndices.Truncate(0);
    instance.mVertexAnimationInstances.Truncate(0);
    instance.mBonePaletteInstances.Truncate(0);
    instance.mhBoundSkeleton.Clear();
    instance.mSkinningTarget = K3MeshCPUSkinningTarget();
    // Torn down is no longer set up: a resource changed in place is set up
    // again at the next preparation instead of counting as current.
    instance.mbSetUp = false;
}

void RenderObject_Mesh::DestroyMeshInstances() {
    ReleaseLightGroups();
    ReleaseTextureInstances();
    ReleaseMaterialInstances();
    for (MeshInstance& instance : mMeshInstanceList)
        TearDownMeshInstance(instance);
    mMeshInstanceList.Truncate(0);
}

void RenderObject_Mesh::OnMeshChanged(const D3DMesh& mesh) {
    bool bTornDown = false;
    for (MeshInstance& instance : mMeshInstanceList) {
        if (instance.mbSetUp && HeldResource(instance.mhD3DMesh) == &mesh) {
            TearDownMeshInstance(instance);
            bTornDown = true;
        }
    }
    if (!bTornDown)
        return;
    // The materials and textures are built again with the instances.
    ReleaseTextureInstances();
    ReleaseMaterialInstances();
    mbPreparedToDraw = false;
    SetRenderDirty(eDirty_All);
}

// ---- Skeleton and bounds -------------------------------------------------------------------

void RenderObject_Mesh::BindBoneMaps(MeshInstance& instance, const Handle<Skeleton>& skeleton) {
    if (instance.mhBoundSkeleton.Equals(skeleton))
        return;
    RenderSkeletonService* const service = Service<RenderSkeletonService>::Get();
    const D3DMesh* const mesh = instance.mhD3DMesh.Get();
    DCArray<Symbol> boneNames;
    if (mesh && service && service->GetBoneNames(skeleton, boneNames)) {
        const K3MeshData& data = mesh->mMeshData;
        if (data.mpCPUSkinningData) {
            // The CPU bone map comes from the first palette; none without palettes.
            if (data.mBonePalettes.GetSize() > 0)
                FillBoneMap(instance.mSkinningTarget.mBoneMap, data.mBonePalettes[0], boneNames);
        } else {
            instance.mBonePaletteInstances.Truncate(0);
            if (instance.mBonePaletteInstances.DoSetNumElements(data.mBonePalettes.GetSize())) {
                for (int32_t p = 0; p < data.mBonePalettes.GetSize(); ++p)
                    FillBoneMap(instance.mBonePaletteInstances[p], data.mBonePalettes[p], boneNames);
            }
        }
    }
    instance.mhBoundSkeleton = skeleton;
}

void RenderObject_Mesh::RecomputeBounds() {
    mbHasDeformable = false;
    BoundingBox box;
    box.mMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    box.mMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    Sphere sphere;
    bool bAny = false;
    for (const MeshInstance& instance : mMeshInstanceList) {
        if (!instance.mbSetUp)
            continue;
        mbHasDeformable |= instance.mbDeformable;
        MergeBox(box, instance.mBoundingBox);
        sphere.Merge(instance.mBoundingSphere);
        bAny = true;
    }
    mLocalBoundingBox = box;
    mLocalBoundingSphere = sphere;
    mSkinnedBoundingBox = box;
    mbHasBoundingBox = bAny;
    SetRenderDirty(eDirty_All);
}

Handle<D3DMesh> RenderObject_Mesh::GetFirstMeshHandle() const {
    return mMeshInstanceList.GetSize() > 0 ? mMeshInstanceList[0].mhD3DMesh : Handle<D3DMesh>();
}
