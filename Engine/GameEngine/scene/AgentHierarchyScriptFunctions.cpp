// The Agent script functions of the attachment tree: attaching agents to
// agents or to their bones, detaching them, and the questions about parents,
// children, ancestors and attachments. Attachment goes through the agent's
// "Scene: Location Info" key, whose callback re-parents the node before the
// function returns. Nodes may have no owner (auxiliary nodes) or be owned
// by the agent whose node they hang below (its bones).

#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <vector>

// Named, not anonymous: the folder is compiled in unity batches.
namespace AgentHierarchyDetail {

Node* ParentNodeOf(const Agent* agent) {
    const Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetParent() : nullptr;
}

// The owners of the node's children in child order, leaving out children
// without one.
std::vector<Agent*> ChildOwners(const Node& node) {
    std::vector<Agent*> owners;
    for (const Node* child = node.GetFirstChild(); child; child = child->GetNextSibling())
        if (Agent* const owner = child->GetAgent())
            owners.push_back(owner);
    return owners;
}

// Climbs from agent to agent: from a parent node to its owner, then on from
// the owner's own node, so a bone leads to the agent of the skeleton.
bool IsAncestor(const Agent& agent, const Agent& candidate) {
    // Each step reaches another agent; more steps than agents would mean
    // owners whose nodes hang below each other's sub-nodes in a ring.
    uint32_t steps = Agent::GetLiveCount() + 1;
    for (const Node* node = ParentNodeOf(&agent); node && steps > 0; --steps) {
        const Agent* const owner = node->GetAgent();
        if (!owner)
            return false;
        if (owner == &candidate)
            return true;
        node = ParentNodeOf(owner);
    }
    return false;
}

// "Keep world" is true when not given; a given value follows Lua's truth,
// so an explicit nil is false.
bool KeepWorld(const ScriptCall& call, int arg) { return call.IsNone(arg) || call.ToBool(arg); }

} // namespace AgentHierarchyDetail

// AgentAttach(agent, parent [, keep world = true]): hangs the agent below
// the parent agent's own node; it keeps its place in the world unless told
// not to, in which case its stored offset now counts from the parent.
SCRIPT_FUNCTION(AgentAttach) {
    Agent* const agent = call.GetAgent(1);
    Agent* const parent = call.GetAgent(2);
    const bool bKeepWorld = AgentHierarchyDetail::KeepWorld(call, 3);
    if (agent && parent)
        agent->AttachToNode(parent->GetNode(), bKeepWorld);
    return call.Return();
}

// AgentAttachToNode(agent, parent, bone [, keep world = true]): the same
// below a bone of the parent agent; nothing when it has no such bone.
SCRIPT_FUNCTION(AgentAttachToNode) {
    Agent* const agent = call.GetAgent(1);
    Agent* const parent = call.GetAgent(2);
    const Symbol boneName = call.GetSymbol(3);
    const bool bKeepWorld = AgentHierarchyDetail::KeepWorld(call, 4);
    if (!agent || !parent || boneName.IsEmpty())
        return call.Return();
    if (const Ptr<Node> bone = parent->FindBoneNode(boneName))
        agent->AttachToNode(bone, bKeepWorld);
    return call.Return();
}

// AgentDetach(agent [, keep world = true])
SCRIPT_FUNCTION(AgentDetach) {
    Agent* const agent = call.GetAgent(1);
    const bool bKeepWorld = AgentHierarchyDetail::KeepWorld(call, 2);
    if (agent)
        agent->Detach(bKeepWorld);
    return call.Return();
}

// AgentIsAncestor(agent, candidate) -> bool: the candidate is met climbing
// the agents the agent hangs below; nil without both agents.
SCRIPT_FUNCTION(AgentIsAncestor) {
    const Agent* const agent = call.GetAgent(1);
    const Agent* const candidate = call.GetAgent(2);
    if (!agent || !candidate)
        return call.ReturnNil();
    return call.ReturnBool(AgentHierarchyDetail::IsAncestor(*agent, *candidate));
}

// AgentGetParent(agent) -> the owner of the node the agent hangs below, or nil
SCRIPT_FUNCTION(AgentGetParent) {
    const Node* const parent = AgentHierarchyDetail::ParentNodeOf(call.GetAgent(1));
    return call.ReturnAgent(parent ? parent->GetAgent() : nullptr);
}

// AgentGetParentNode(agent) -> the Symbol naming that node, or nil
SCRIPT_FUNCTION(AgentGetParentNode) {
    const Node* const parent = AgentHierarchyDetail::ParentNodeOf(call.GetAgent(1));
    return parent ? call.ReturnSymbol(parent->GetName()) : call.ReturnNil();
}

// AgentHasChild(agent) -> bool: any node below, owned or not; nil without an agent
SCRIPT_FUNCTION(AgentHasChild) {
    const Agent* const agent = call.GetAgent(1);
    const Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? call.ReturnBool(node->GetFirstChild() != nullptr) : call.ReturnNil();
}

// AgentGetChild(agent) -> the owner of the first node below, or nil
SCRIPT_FUNCTION(AgentGetChild) {
    const Agent* const agent = call.GetAgent(1);
    const Node* const node = agent ? agent->GetNode() : nullptr;
    const Node* const child = node ? node->GetFirstChild() : nullptr;
    return call.ReturnAgent(child ? child->GetAgent() : nullptr);
}

// AgentGetChildren(agent) -> {owners of the nodes below, in order}; nil when
// there is no child or the first has no owner.
SCRIPT_FUNCTION(AgentGetChildren) {
    const Agent* const agent = call.GetAgent(1);
    const Node* const node = agent ? agent->GetNode() : nullptr;
    const Node* const first = node ? node->GetFirstChild() : nullptr;
    if (!first || !first->GetAgent())
        return call.ReturnNil();
    const std::vector<Agent*> owners = AgentHierarchyDetail::ChildOwners(*node);
    return call.ReturnArray(int32_t(owners.size()), [&](int32_t i) { call.PushAgent(owners[size_t(i)]); });
}

// AgentGetAttachments(agent) -> {agents attached to it or to its bones}
SCRIPT_FUNCTION(AgentGetAttachments) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    const std::vector<Agent*> attached = agent->GetAttachedAgents();
    return call.ReturnArray(int32_t(attached.size()), [&](int32_t i) { call.PushAgent(attached[size_t(i)]); });
}

// AgentHasNode(agent, bone) -> bool: the agent's skeleton has the bone and
// a node for it; false for an empty name, an agent without a skeleton or no
// agent. Other nodes below the agent are no bones.
SCRIPT_FUNCTION(AgentHasNode) {
    Agent* const agent = call.GetAgent(1);
    const Symbol bone = call.GetSymbol(2);
    AgentAnimationService* const animation = Service<AgentAnimationService>::Get();
    return call.ReturnBool(agent && !bone.IsEmpty() && animation && animation->FindBoneNode(*agent, bone));
}

SCRIPT_COLLECTION(AgentHierarchy,
    SCRIPT_ENTRY(AgentAttach),
    SCRIPT_ENTRY(AgentAttachToNode),
    SCRIPT_ENTRY(AgentDetach),
    SCRIPT_ENTRY(AgentIsAncestor),
    SCRIPT_ENTRY(AgentGetParent),
    SCRIPT_ENTRY(AgentGetParentNode),
    SCRIPT_ENTRY(AgentHasChild),
    SCRIPT_ENTRY(AgentGetChild),
    SCRIPT_ENTRY(AgentGetChildren),
    SCRIPT_ENTRY(AgentGetAttachments),
    SCRIPT_ENTRY(AgentHasNode))
