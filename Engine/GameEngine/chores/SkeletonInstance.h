#pragma once

// An agent's skeleton: the skeleton resource it wears and one node per bone,
// hung below the agent's node in the skeleton's shape (root bones directly
// under the agent's node), each at its rest placement and owned by the
// agent, so agents can attach to bones. The instance lives among the
// objects of the agent's node under the empty name; its bone nodes go with
// it. Main thread only.

#include "GameEngine/chores/Skeleton.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/Node.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class PropertySet;
template <class T>
class Ptr;

class SkeletonInstance {
public:
    // One bone: its node (named after the bone) and its parent bone's index.
    struct NodeEntry {
        NodeEntry() { mNode.ModifyRefCount(1); }
        NodeEntry(const NodeEntry&) = delete;
        NodeEntry& operator=(const NodeEntry&) = delete;

        Node mNode;
        int32_t mParentIndex = -1;
    };

    SkeletonInstance() = default;
    ~SkeletonInstance();
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;

    // The agent's skeleton instance, or null.
    static SkeletonInstance* Find(const Agent* agent);
    // The agent's instance, made and filed on its node when missing; null
    // without a node.
    static SkeletonInstance* GetOrCreate(Agent& agent);
    // The skeleton module's attach step: when the agent's property set
    // inherits `module`, an instance bound to the agent (no skeleton yet).
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // Drops the bone nodes (agents attached to them stay where they are in
    // the world, as roots), then builds one node per bone of the skeleton,
    // loaded on demand. An empty or unloadable handle leaves no bones; the
    // handle is kept either way.
    void SetSkeleton(const Handle<Skeleton>& skeleton);
    const Handle<Skeleton>& GetSkeleton() const { return mhSkeleton; }

    // The bone names, in the skeleton's order.
    std::vector<Symbol> GetBoneNames() const;
    // The index of the bone in the names, or -1.
    int32_t IndexOfBone(Symbol name) const;
    // The entry of the bone, or null.
    NodeEntry* FindNodeEntry(Symbol name) const;

private:
    void ClearBones();

    WeakPtr<Agent> mpAgent;
    Handle<Skeleton> mhSkeleton;
    std::vector<std::unique_ptr<NodeEntry>> mEntries;
};

ENGINE_CLASS_TYPE_NAME(SkeletonInstance);
