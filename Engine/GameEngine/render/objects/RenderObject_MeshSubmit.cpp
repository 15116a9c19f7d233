// The mesh render object's draw submission: not built yet, so no draw is made.

#include "GameEngine/render/objects/RenderObject_Mesh.h"

void RenderObject_Mesh::SubmitMeshInstance(RenderFrameContext&, const char*, MeshInstance&, const MeshDrawBlock&,
                                           const MeshViewRecord*, int32_t, const MeshLODMetric&, const Matrix4*,
                                           uint32_t) {}

void RenderObject_Mesh::SelectEffectVariants(int32_t) {}

void RenderObject_Mesh::PropagateDirtyBits() {}
