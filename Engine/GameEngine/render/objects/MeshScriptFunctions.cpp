// The Mesh script functions: facts of a mesh resource, named by a name or a
// handle and loaded on demand. Setting a mesh's alpha mode or diffuse
// texture has nothing behind it here.

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace MeshScript {

// The mesh of the argument, loaded; null when it names none or cannot load.
D3DMesh* LoadMesh(const ScriptCall& call, int arg) {
    const Handle<D3DMesh> handle = call.GetHandleOf<D3DMesh>(arg);
    return handle.IsEmpty() ? nullptr : handle.Get();
}

} // namespace MeshScript

// MeshGetVertCount(mesh) -> the vertex count of its data; 0 without a mesh.
SCRIPT_FUNCTION(MeshGetVertCount) {
    const D3DMesh* const mesh = MeshScript::LoadMesh(call, 1);
    return call.ReturnInteger(mesh ? mesh->mMeshData.mVertexCount : 0);
}

// MeshGetAlphaMode(mesh, material) -> the material's "Material - Blend
// Mode" (parents searched), 0 when the key or the set is missing; nil for an
// index outside the mesh's materials. An index that is no number is 0.
SCRIPT_FUNCTION(MeshGetAlphaMode) {
    static const Symbol key(D3DMesh::kMaterialBlendModeKey);
    const D3DMesh* const mesh = MeshScript::LoadMesh(call, 1);
    const int32_t index = call.ToInt32(2);
    if (!mesh || index < 0 || index >= mesh->mMeshData.mMaterials.GetSize())
        return call.ReturnNil();
    const Handle<PropertySet>& handle = mesh->mMeshData.mMaterials[index].mhMaterial;
    PropertySet* const material = handle.IsEmpty() ? nullptr : handle.Get();
    const int32_t* const mode = material ? material->FindKeyValueAs<int32_t>(key, 1) : nullptr;
    return call.ReturnInteger(mode ? *mode : 0);
}

// MeshGetDiffuseTexture(mesh) -> nil, the mesh loaded all the same.
SCRIPT_FUNCTION(MeshGetDiffuseTexture) {
    MeshScript::LoadMesh(call, 1);
    return call.ReturnNil();
}

SCRIPT_FUNCTION(MeshSetAlphaMode) { return call.Return(); }
SCRIPT_FUNCTION(MeshSetDiffuseTexture) { return call.Return(); }

SCRIPT_COLLECTION(Mesh,
    SCRIPT_ENTRY(MeshGetVertCount),
    SCRIPT_ENTRY(MeshGetAlphaMode),
    SCRIPT_ENTRY(MeshSetAlphaMode),
    SCRIPT_ENTRY(MeshSetDiffuseTexture),
    SCRIPT_ENTRY(MeshGetDiffuseTexture))
