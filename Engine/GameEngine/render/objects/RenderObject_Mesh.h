#pragma once

// An agent's mesh render object: the mesh it draws, its alpha flag, its
// part in shadows, and what it derives from the mesh (cached until the mesh
// changes). It lives among the objects of the agent's node under the empty
// name. Meshes are not drawn yet, so nothing follows the node's placement;
// the box shadows use is set by code until meshes carry theirs. Main thread
// only.

#include "GameEngine/core/BoundingBox.h"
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

    // Render flag: the object takes part in shadows.
    static constexpr uint32_t kRenderFlag_Shadows = 0x10000;
    uint32_t GetRenderFlags() const { return mRenderFlags; }
    void SetRenderFlags(uint32_t flags) { mRenderFlags = flags; }
    bool ReceivesShadows() const { return mbReceiveShadows; }   // "Receive Shadows"
    void SetReceivesShadows(bool bReceives) { mbReceiveShadows = bReceives; }
    bool CastsShadows() const { return mbCastShadows; }
    void SetCastsShadows(bool bCasts) { mbCastShadows = bCasts; }
    // In the node's space; empty until set.
    const BoundingBox& GetBoundingBox() const { return mBoundingBox; }
    void SetBoundingBox(const BoundingBox& box) { mBoundingBox = box; mbHasBoundingBox = true; }
    bool HasBoundingBox() const { return mbHasBoundingBox; }

private:
    enum class MaterialAlpha : uint8_t { eUnknown, eNone, eBlended };

    Handle<D3DMesh> mhMesh;
    MaterialAlpha mMaterialAlpha = MaterialAlpha::eUnknown;
    bool mbAlpha = false;
    uint32_t mRenderFlags = kRenderFlag_Shadows;
    bool mbReceiveShadows = true;
    bool mbCastShadows = true;
    bool mbHasBoundingBox = false;
    BoundingBox mBoundingBox;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Mesh);
