/*
 * Turns the agent and bone names stored in a location into a live node, looked up afresh on each
 * call, and derives transforms from it. GetLocationNode serves both the free function and the
 * service object, which differ when no node is found: the first falls back to the local transform,
 * the second reports false.
 */
#include "GameEngine/scene/LocationInfo.h"

#include "GameEngine/animation/values/LocationSceneService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

Ptr<Node> GetLocationNode(const LocationInfo& location) {
    if (location.mAttachmentAgent.empty())
        return nullptr;
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(location.mAttachmentAgent));
    if (!agent)
        return nullptr;
    // The agent's own node, or a bone of it; a bone the agent lacks (gone
    // with its skeleton) leaves the attachment on the agent's node.
    if (location.mAttachmentNode.IsEmpty() || location.mAttachmentNode == agent->GetNameSymbol())
        return agent->GetNode();
    const Ptr<Node> bone = agent->FindBoneNode(location.mAttachmentNode);
    return bone ? bone : Ptr<Node>(agent->GetNode());
}

Transform GetLocationWorldTransform(const LocationInfo& location) {
    const Ptr<Node> node = GetLocationNode(location);
    if (!node)
        return location.mInitialLocalTransform;
    // Composition depends on order: the node's global transform is the left factor, the stored
    // local one the right.
    return node->GetGlobalTransform() * location.mInitialLocalTransform;
}

bool GetKeyLocationInfo(PropertySet& props, Symbol key, LocationInfo& out, bool bSearchParents) {
    const LocationInfo* const held = props.FindKeyValueAs<LocationInfo>(key, bSearchParents ? 1 : 0);
    if (!held)
        return false;
    out = *held;
    return true;
}

namespace {

class LocationScene final : public LocationSceneService {
public:
    bool GetAttachmentGlobalTransform(const LocationInfo& location, Transform& global) override {
        const Ptr<Node> node = GetLocationNode(location);
        // `global` stays unwritten here, so a caller must check the result before reading it.
        if (!node)
            return false;
        global = node->GetGlobalTransform();
        return true;
    }
};

// Holds no state and has static lifetime, so Install and Remove can both name this one object.
LocationScene gLocationScene;

} // namespace

void InstallLocationSceneService() { Service<LocationSceneService>::Install(gLocationScene); }
void RemoveLocationSceneService() { Service<LocationSceneService>::Remove(gLocationScene); }
