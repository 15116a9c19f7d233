// The mesh render object's lighting: not built yet, so the object keeps no
// light-group instance and is lit by nothing.

#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

void RenderObject_Mesh::RebuildLightGroups() {}

void RenderObject_Mesh::ReleaseLightGroups() { mLightGroupInstances.clear(); }

void RenderObject_Mesh::RecomputeLightGroupBounds() {}

bool RenderObject_Mesh::GatherLights(RenderFrameContext&, bool, bool) { return false; }

void RenderObject_Mesh::FillLightGroupParameters(RenderFrameContext&, bool, LightGroupInstance&) {}

void RenderObject_Mesh::UpdateLightEnvironment(Scene&) {}

bool RenderObject_Mesh::IsLitBy(const LightInstance*) { return false; }

bool RenderObject_Mesh::CastsShadowFrom(const LightInstance*) { return false; }

bool RenderObject_Mesh::ReceivesShadowFrom(const LightInstance*) { return false; }

int32_t RenderObject_Mesh::GetShadowStencilValue() const { return mShadowReceiveGroup.IsEmpty() ? -1 : 0; }
