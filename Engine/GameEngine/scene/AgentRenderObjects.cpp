/*
 * Builds the mesh, movie player and light objects of agents that have the matching module, and
 * looks up the text objects already on an agent's node. An attach step first checks the module
 * through AgentModules, then stores the new object on the node under the empty name, and only then
 * connects it to the agent's data. The lookups find objects by type on that same node, so they
 * return null for an agent without a node.
 */
#include "GameEngine/scene/AgentRenderObjects.h"

#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

// Creates the mesh directly because CreateModuleObject takes only a type and could not pass the
// scene to the constructor.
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
    // The binding carries the agent's own set, which also searches its parents, and separately the
    // scene record's set and the runtime set.
    RenderObject_Mesh::AgentBinding binding;
    binding.mpAgent = agent.Get();
    binding.mName = agent->GetNameSymbol();
    binding.mpProperties = properties;
    binding.mpNode = node;
    binding.mWorld = agent->GetWorldTransform();
    binding.mhSceneProperties = agent->GetBaseProperties();
    binding.mhRuntimeProperties = agent->GetRuntimePropertiesHandle();
    mesh->AttachToAgent(binding);
}

void AttachMoviePlayerModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<MoviePlayer>());
    // A non-null object implies that the agent exists and its set inherits the module, so the
    // agent needs no check of its own here.
    if (object)
        static_cast<MoviePlayer*>(object)->SetAgent(agent.Get(), agent->GetAgentProperties());
}

void AttachLightModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!node || !properties || !AgentModules::HasModule(*agent, module))
        return;
    // A pool without a block leaves the agent without a light.
    LightInstance* const light = new LightInstance();
    if (!light)
        return;
    // The node's objects own it from here.
    node->AddObjData(light, Symbol(), GetMetaClassDescription<LightInstance>());
    light->SetName(agent->GetName());
    light->BindKeys(*properties);
    light->AttachToScene(agent->GetScene());
    light->SetNode(node);
}

RenderObject_Text2* FindTextRenderObject(const Agent& agent) {
    const Node* const node = agent.GetNode();
    return node ? node->GetObjData<RenderObject_Text2>() : nullptr;
}

// Agents without a RenderObject_Text2 are skipped; older text objects are not touched.
void InvalidateAllTextLayouts() {
    for (Agent* const agent : Agent::GetAll())
        if (RenderObject_Text2* const text = FindTextRenderObject(*agent))
            text->InvalidateLayout();
}

RenderObject_Text* FindOlderTextRenderObject(const Agent& agent) {
    const Node* const node = agent.GetNode();
    return node ? node->GetObjData<RenderObject_Text>() : nullptr;
}
