#include "GameEngine/scene/AgentRenderObjects.h"

#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

void AttachMeshRenderObjectModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<RenderObject_Mesh>());
}
