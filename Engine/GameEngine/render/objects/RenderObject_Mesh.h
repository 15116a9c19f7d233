#pragma once

// An agent's mesh render object: the mesh it draws, its alpha flag, and
// what it derives from the mesh (cached until the mesh changes). It lives
// among the objects of the agent's node under the empty name. Meshes are not
// drawn yet, so nothing follows the node's placement. Main thread only.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/objects/D3DMesh.h"

#include <cstdint>

class RenderObject_Mesh {
public:
    // The agent's key that names the mesh.
    static Symbol MeshKey();

    RenderObject_Mesh() = default;
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;

    // The object draws with alpha blending whatever its materials say.
    bool HasAlphaFlag() const { return mbAlpha; }
    void SetAlphaFlag(bool bAlpha) { mbAlpha = bAlpha; }

    // Empty when none.
    const Handle<D3DMesh>& GetMesh() const { return mhMesh; }
    // A different handle replaces the mesh and drops what was derived from
    // the old one; the same handle changes nothing.
    void SetMesh(const Handle<D3DMesh>& mesh);

    // The alpha flag, or a material of the mesh blending by alpha (derived
    // once per mesh).
    bool HasAlphaBlendedTexture();

private:
    enum class MaterialAlpha : uint8_t { eUnknown, eNone, eBlended };

    Handle<D3DMesh> mhMesh;
    MaterialAlpha mMaterialAlpha = MaterialAlpha::eUnknown;
    bool mbAlpha = false;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Mesh);
