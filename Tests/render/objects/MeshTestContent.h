#pragma once

// Meshes and materials built in code for the mesh render object's tests: a
// mesh held by the handle registry under its cache name, and a material set
// whose compiled data (every quality) names textures.

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <functional>
#include <string>
#include <vector>

namespace MeshTest {

inline BoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    BoundingBox box;
    box.mMin = Vector3(x0, y0, z0);
    box.mMax = Vector3(x1, y1, z1);
    return box;
}

inline Sphere Ball(float x, float y, float z, float radius) {
    Sphere sphere;
    sphere.mCenter = Vector3(x, y, z);
    sphere.mRadius = radius;
    return sphere;
}

// A state with one buffer of three positions.
inline Ptr<K3MeshVertexState> PositionState() {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc position{2, eVertexSemantic_Position, 0};
    state->AddVertexBuffer(3, &position, 1, eGFXUsage_Static, false, nullptr);
    return state;
}

// A mesh with its property set made as a read makes it.
inline D3DMesh* MakeMesh(const char* name, const std::function<void(K3MeshData&)>& fill = {}) {
    auto* const mesh = static_cast<D3DMesh*>(GetMetaClassDescription<D3DMesh>()->New());
    mesh->mName = name;
    mesh->mMeshData.mPropertyKeyBase = Symbol((std::string(name) + "_key").c_str());
    mesh->mMeshData.mVertexStates.PushBack(PositionState());
    if (fill)
        fill(mesh->mMeshData);
    mesh->CreateMeshProperties();
    return mesh;
}

// The mesh held by the handle registry under its cache name (which deletes
// it through its type).
inline Handle<D3DMesh> HoldMesh(const char* name, const std::function<void(K3MeshData&)>& fill = {}) {
    D3DMesh* const mesh = MakeMesh(name, fill);
    Handle<D3DMesh> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)), mesh,
                                               GetMetaClassDescription<D3DMesh>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    return handle;
}

// A solid-colour texture the object cache holds under the name.
inline Handle<K3Texture> CacheSolidTexture(ObjectCacheManager& cache, const char* name) {
    MetaClassDescription* const type = GetMetaClassDescription<K3Texture>();
    K3Texture* const texture = static_cast<K3Texture*>(type->New());
    texture->CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    Handle<K3Texture> handle;
    handle.Assign(cache.AddCachedObject(ResourceAddress::ConstructFromCString(name), texture, type));
    return handle;
}

// A texture of a material: the name of its keys and the texture's file name.
struct MaterialTextureEntry {
    const char* mpKeyName;
    const char* mpTextureName;
};

// Fills a material set with compiled data naming the textures in every
// quality entry (texture k in slot k, its key naming the texture), blocks of
// `blockFloats` floats each, and the entries' flags word. With a
// runtime-set name the material gets that runtime set when it loads.
inline void FillMaterial(PropertySet& set, const char* name, const std::vector<MaterialTextureEntry>& textures,
                         uint32_t blockFloats = 6, const char* runtimeSet = nullptr, uint32_t entryFlags = 0) {
    GetMetaClassDescription<K3MaterialData>();
    GetMetaClassDescription<Handle<K3Texture>>();
    K3MaterialData data;
    data.mMaterialName = Symbol(name);
    if (runtimeSet) {
        data.mRuntimePropertiesName = Symbol(runtimeSet);
        set.SetFlags(PropertySet::eFlag_MaterialRuntimeProperties);
    }
    for (K3MaterialCompiledData& entry : data.mCompiledData) {
        entry.mParameterBufferScalarSize[0] = blockFloats;
        entry.mParameterBufferScalarSize[1] = blockFloats;
        entry.mPreShaderParameterBufferScalarSize = blockFloats;
        entry.mFlags.mFlags = entryFlags;
        for (const MaterialTextureEntry& texture : textures) {
            K3MaterialTexture record;
            record.mName = Symbol(texture.mpKeyName);
            record.mTextureName = Symbol(texture.mpTextureName);
            record.mTextureIndex = entry.mTextures.GetSize();
            entry.mTextures.PushBack(record);
        }
    }
    set.SetKeyValue(Symbol(K3MaterialData::kPropertyKey), data);
    for (const MaterialTextureEntry& texture : textures)
        set.SetKeyValue(Symbol(texture.mpKeyName), Handle<K3Texture>(Symbol(texture.mpTextureName)));
}

// A material reference of a mesh.
inline K3MeshMaterial MaterialReference(const char* material, const char* baseName) {
    return K3MeshMaterial::Make(Handle<PropertySet>(Symbol(material)), Symbol(baseName));
}

} // namespace MeshTest
