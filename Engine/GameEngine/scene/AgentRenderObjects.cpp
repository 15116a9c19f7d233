#include "GameEngine/scene/AgentRenderObjects.h"

#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

void AttachMeshRenderObjectModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!node || !properties || !AgentModules::HasModule(*agent, module))
        return;
    // A pool without a block leaves the agent without a mesh object.
    RenderObject_Mesh* const mesh = new RenderObject_Mesh(agent->GetScene());
    if (!mesh)
        return;
    // The node's objects own it from here.
    node->AddObjData(mesh, Symbol(), GetMetaClassDescription<RenderObject_Mesh>());
    RenderObject_Mesh::AgentBinding binding;
    binding.mpAgent = agent.Get();
    binding.mName = agent->GetNameSymbol();
    binding.mpProperties = properties;
    binding.mpNode = node;
    binding.mWorld = agent->GetWorldTransform();
    binding.mhSceneProperties = agent->GetBaseProperties();
    mesh->AttachToAgent(binding);
}
