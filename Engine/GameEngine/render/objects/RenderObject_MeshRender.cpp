// The mesh render object's frame update: not built yet, so the object draws
// nothing.

#include "GameEngine/render/objects/RenderObject_Mesh.h"

void RenderObject_Mesh::Render(const RenderObjectFrameContext&, const RenderObjectViews&) {}
