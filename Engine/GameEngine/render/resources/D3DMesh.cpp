/*
 * Chooses a mesh's level of detail, derives its batch bits, names the property keys that switch it
 * and tears it down. CreateMeshProperties asks the cache registry for the set of the mesh's name
 * and builds one through AddPropertyKeys only when none is found, so meshes of one name share a
 * set. Clear does the teardown, for the destructor as well: the change callbacks run first, while
 * the data still stands, then the data, the internal resources and the callback list go.
 */
#include "GameEngine/render/resources/D3DMesh.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySetInternal.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/SuffixedSymbol.h"
#include "GameEngine/resources/ResourceAddress.h"

// The second bit of each pair is set only together with the first. Usage bits 3 with texture
// indices 4 and -1 give 2 + 4 + 8 = 14, while texture indices -1 and 4 give no texture bit at all.
uint32_t K3MeshBatch::ComputeDerivedFlags() const {
    uint32_t flags = 0;
    if (mTextureIndices.mIndex[0] >= 0) {
        flags |= kDerived_Texture0;
        if (mTextureIndices.mIndex[1] >= 0)
            flags |= kDerived_Texture1;
    }
    if (mBatchUsage.mFlags & 1u) {
        flags |= kDerived_Usage0;
        if (mBatchUsage.mFlags & 2u)
            flags |= kDerived_Usage01;
    }
    return flags;
}

// Defined here, where the headers of the vertex states and the skinning data are included;
// D3DMesh.h only declares both classes.
K3MeshData::K3MeshData() = default;
K3MeshData::~K3MeshData() = default;
K3MeshData::K3MeshData(const K3MeshData& other) = default;
K3MeshData& K3MeshData::operator=(const K3MeshData& other) = default;

void K3MeshData::Clear() { *this = K3MeshData(); }

Symbol K3MeshData::GetVisibilityKey() const { return MakeSuffixedSymbol(mPropertyKeyBase, "Visible"); }

void K3MeshData::AddPropertyKeys(PropertySet& set) const {
    set.SetKeyBool(GetVisibilityKey(), true);
    for (const K3MeshMaterial& material : mMaterials)
        set.SetKeyValue(MakeSuffixedSymbol(material.mBaseMaterialName, "Material Override"), Handle<PropertySet>());
}

bool K3MeshData::HasMaterialOverride(int32_t materialIndex, const Handle<PropertySet>& material) const {
    // Compared in 64 bits, so that an index of -1 does not match a stored unsigned 4294967295.
    for (const K3MeshMaterialOverride& entry : mMaterialOverrides)
        if (int64_t(entry.mMaterialIndex) == materialIndex && entry.mhOverrideMaterial.Equals(material))
            return true;
    return false;
}

uint64_t K3MeshData::GetByteSize() const {
    uint64_t bytes = 0;
    for (const Ptr<K3MeshVertexState>& state : mVertexStates)
        if (state)
            bytes += state->GetByteSize();
    return bytes;
}

// With pixel sizes 0, 200 and 50 on three levels, size 300 gives level 0, size 120 level 1 and
// size 10 level 2. The pixel size of level 0 itself is not looked at.
int32_t K3MeshData::SelectLOD(float screenSize) const {
    const int32_t levelCount = mLODs.GetSize();
    for (int32_t level = 0; level + 1 < levelCount; ++level) {
        if (screenSize > mLODs[level + 1].mPixelSize)
            return level;
    }
    return levelCount > 0 ? levelCount - 1 : 0;
}

D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName), mVersion(other.mVersion), mhMeshProperties(other.mhMeshProperties),
      mToolProps(other.mToolProps), mMeshData(other.mMeshData) {}

D3DMesh::~D3DMesh() { Clear(); }

void D3DMesh::Clear() {
    mChangeCallbacks.Call(this, GetMetaClassDescription<D3DMesh>());
    mMeshData.Clear();
    DeleteInternalResources();
    mChangeCallbacks.Clear();
}

String D3DMesh::GetMeshPropertiesName() const { return '"' + mName + "\" Mesh Properties"; }

void D3DMesh::CreateMeshProperties() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    const ResourceAddress address(eResourceAddress_QbCache, Symbol(GetMeshPropertiesName().c_str()));
    Handle<PropertySet> found;
    registry->Find(found, address);
    mhMeshProperties = found;
    // An existing set is shared as it is, even when this mesh's materials differ.
    const HandleObjectInfo* const existing = mhMeshProperties.GetHandleObjectInfo();
    if (existing && existing != HandleObjectInfoRegistry::GetNullRecord())
        return;

    PropertySet* const set = new PropertySet();
    if (!set)
        return;
    set->SetFlags(PropertySet::eFlag_NotPropagated);
    AddPropertyKeys(*set);
    Handle<PropertySet> registered;
    registry->FindOrCreateWithObject(registered, address, set, GetMetaClassDescription<PropertySet>());
    mhMeshProperties = registered;
    HandleObjectInfo* const info = mhMeshProperties.GetHandleObjectInfo();
    // Another mesh of this name registered its set first: that one is shared.
    if (!info || info->GetObject() != set)
        delete set;
    else
        PropertySetOwnHandle::Take(set, info);
    // Loaded: the cache never looks for it in a location.
    if (info && info != HandleObjectInfoRegistry::GetNullRecord())
        info->SetFlags(eHandleFlag_Loaded);
}

bool D3DMesh::HasAlphaBlendedMaterial() const {
    // Built on the first call and kept, so later calls do not hash the key's name again.
    static const Symbol key(kMaterialBlendModeKey);
    for (const K3MeshMaterial& entry : mMeshData.mMaterials) {
        PropertySet* const material = entry.mhMaterial.Get();
        int32_t blendMode = 0;
        if (material && material->GetKeyValue(key, blendMode, 1) && blendMode == kBlendModeAlpha)
            return true;
    }
    return false;
}

