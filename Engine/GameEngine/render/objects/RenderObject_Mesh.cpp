#include "GameEngine/render/objects/RenderObject_Mesh.h"

Symbol RenderObject_Mesh::MeshKey() {
    static const Symbol key("D3D Mesh");
    return key;
}

void RenderObject_Mesh::SetMesh(const Handle<D3DMesh>& mesh) {
    if (mesh == mhMesh)
        return;
    mhMesh = mesh;
    mMaterialAlpha = MaterialAlpha::eUnknown;
}

bool RenderObject_Mesh::HasAlphaBlendedTexture() {
    if (mbAlpha)
        return true;
    if (mMaterialAlpha == MaterialAlpha::eUnknown) {
        const D3DMesh* const mesh = mhMesh.Get();
        mMaterialAlpha = mesh && mesh->HasAlphaBlendedMaterial() ? MaterialAlpha::eBlended : MaterialAlpha::eNone;
    }
    return mMaterialAlpha == MaterialAlpha::eBlended;
}
