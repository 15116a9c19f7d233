#pragma once

// Where an agent is attached: an agent's name (empty: not attached), a bone
// node of that agent (the empty Symbol: its root node) and the transform
// relative to that node (the world transform when not attached).
//
// Only the record lives here, below the scenes, so that animated values can
// hold it; finding the node it names is the scene's (scene/LocationInfo.h).

#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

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

    // Moves r toward v by t in world space: each location's world transform
    // is its local transform under its attachment node's global transform
    // (the local transform itself when the node does not resolve); r's
    // rotation slerps and its translation moves linearly toward v's, and the
    // result is stored relative to r's own attachment, which r keeps.
    static void BlendToward(LocationInfo& r, const LocationInfo& v, float t);
};

ENGINE_STRUCT_TYPE_NAME(LocationInfo);

// Members in order: mAttachmentAgent, mAttachmentNode, mInitialLocalTransform.
template <>
struct MetaClassBuilder<LocationInfo> {
    static void Build(MetaClassDescription& description);
};

// Moves the output toward the value by contribution x factor (BlendToward).
ENGINE_COMPUTED_VALUE_TYPE(LocationInfo);
