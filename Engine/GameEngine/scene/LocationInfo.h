#pragma once

// Where an agent is attached: an agent's name (empty: not attached), a bone
// node of that agent (the empty Symbol: its root node) and the transform
// relative to that node (the world transform when not attached).

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class Node;
class PropertySet;

struct LocationInfo {
    String mAttachmentAgent;
    Symbol mAttachmentNode;
    Transform mInitialLocalTransform;

    LocationInfo() = default;
    LocationInfo(const String& agentName, Symbol nodeName, const Transform& local)
        : mAttachmentAgent(agentName), mAttachmentNode(nodeName), mInitialLocalTransform(local) {}

    void SetInitialLocalTransform(const Transform& local) { mInitialLocalTransform = local; }
    void SetInitialLocalPosition(const Vector3& position) { mInitialLocalTransform.mTrans = position; }
    void SetInitialLocalRotation(const Quaternion& rotation) { mInitialLocalTransform.mRot = rotation; }

    // The node attached to: the named live agent's root node, or its bone of
    // that name; null when not attached or the agent does not live.
    Ptr<Node> GetNode() const;
    Transform GetWorldTransform() const;
};

// The LocationInfo held under the key, searching the set's parents when
// asked, assigned into `out`; false, with `out` untouched, when the key is
// missing or the nearest key holds another type.
bool GetKeyLocationInfo(PropertySet& props, Symbol key, LocationInfo& out, bool bSearchParents);

ENGINE_STRUCT_TYPE_NAME(LocationInfo);

// Members in order: mAttachmentAgent, mAttachmentNode, mInitialLocalTransform.
template <>
struct MetaClassBuilder<LocationInfo> {
    static void Build(MetaClassDescription& description);
};
