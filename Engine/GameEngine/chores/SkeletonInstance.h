#pragma once

// An agent's skeleton: the skeleton resource it wears and one node per bone,
// hung below the agent's node in the skeleton's shape (root bones directly
// under the agent's node), each at its rest placement and owned by the
// agent, so agents can attach to bones. The instance lives among the
// objects of the agent's node under the empty name; its bone nodes go with
// it. Bound to an agent, it follows the agent's skeleton keys ("Skeleton Use
// Procedural Joint Corners", "Skeleton Arm Width", "Skeleton Leg Width"),
// which only store their values. Once per frame the pose is brought to
// the joints: the bone nodes take the joints' current placements and each
// bone gets its skinning matrix. Its description lists the agent (never
// stored), the skeleton handle and the bone records. Main thread only.
//
// Extra nodes are named nodes that are no bones but are posed like them:
// the agent's animation manager mixes the single-node values named after
// one onto its node. The instance owns them; whoever asks for one hangs it
// where it should be (above a bone, to turn the bone's subtree).
//
// The instance drives the inverse kinematics of its joints: the IK objects
// on its list (each dropped when its controller stops) and the IK skeleton
// they solve on, made on first use by the factory the solver's folder sets.
// With an IK skeleton the pose update runs twice: the pose is evaluated,
// the IK objects and the skeleton solve when a value asked for it, and the
// pose is evaluated again for the IK-driven joints alone.

#include "GameEngine/animation/mixing/IKSkeleton.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class PropertySet;
template <class T>
class Ptr;

// One bone of a skeleton instance: its node (named after the bone), its
// parent bone's index and the joint's state: its scale, the rest placement
// in the scale's frame and the current placement that pose values drive.
//
// The record owns its node and holds one count on it, so releases by Ptr
// holders never delete it. A node belongs to one record only, so a record is
// never copied: a copy is a new record at its defaults, and an array of
// records that grows or is copied leaves its records at their defaults (its
// storage changes only while no one holds one of its nodes). Assignment
// copies the joint's state, never the node.
class SklNodeData {
public:
    // Partial poses blend from the stored pose (clear: from the identity).
    static constexpr uint32_t kFlagBlendFromPose = 0x2;
    // Driven by inverse kinematics.
    static constexpr uint32_t kFlagIKDriven = 0x10;

    SklNodeData() { mNode.ModifyRefCount(1); }
    SklNodeData(const SklNodeData&) : SklNodeData() {}
    SklNodeData& operator=(const SklNodeData& other);
    // The node's objects go first, while the node is still whole.
    ~SklNodeData() { mNode.DeleteAllObjData(); }

    Node mNode;
    int32_t mParentIndex = -1;
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    Quaternion mScaleRotation;
    Transform mRestTransform;
    Transform mCurrentTransform;
    // In the agent's frame: the bone's rest placement, inverted, and its
    // placement at the last full pose update.
    Transform mInverseRestPose;
    Transform mPose;
    uint32_t mFlags = kFlagBlendFromPose;
};

ENGINE_CLASS_TYPE_NAME(SklNodeData);

// A named node of a skeleton instance that is no bone: a record like a
// bone's, with no parent bone, and the resource groups it belongs to with a
// weight each. It starts at the identity and blends partial poses from the
// identity (no kFlagBlendFromPose).
class SkeletonExtraNode : public SklNodeData, public ListNode<SkeletonExtraNode, 0> {
public:
    SkeletonExtraNode() { mFlags = 0; }

    Map<String, float> mResourceGroupMembership;
};

// Its one member, mNode.
template <>
struct MetaClassBuilder<SklNodeData> {
    static void Build(MetaClassDescription& description);
};

class SkeletonInstance : public WeakPointerID, private PlaybackStopCallback {
public:
    SkeletonInstance() = default;
    ~SkeletonInstance() override;
    // A copy wears the same skeleton under a lock of its own and has one
    // default record per bone of the source: its nodes are its own and hang
    // nowhere. It belongs to the same agent but follows none of its keys, and
    // weak references to the source do not follow it; it has no extra nodes,
    // IK objects or IK skeleton.
    SkeletonInstance(const SkeletonInstance& other);
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;

    // The agent's skeleton instance, or null.
    static SkeletonInstance* Find(const Agent* agent);
    // The agent's instance, made and filed on its node when missing; null
    // without a node.
    static SkeletonInstance* GetOrCreate(Agent& agent);
    // The key naming the skeleton an agent wears (a Handle<Skeleton>).
    static constexpr const char* kSkeletonFileKey = "Skeleton File";
    // The skeleton module's attach step: when the agent's property set
    // inherits `module`, an instance bound to the agent, wearing the
    // skeleton its "Skeleton File" names (none when the key is empty).
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

    // Follows the agent's skeleton keys (and leaves the previous agent's).
    void SetAgent(Agent* agent);
    Agent* GetAgent() const;

    bool UsesProceduralJointCorners() const { return mbProceduralJointCorners; }
    float GetArmWidth() const { return mArmWidth; }
    float GetLegWidth() const { return mLegWidth; }
    void SetProceduralJointCorners(bool bOn) { mbProceduralJointCorners = bOn; }
    void SetArmWidth(float width) { mArmWidth = width; }
    void SetLegWidth(float width) { mLegWidth = width; }

    uint32_t GetBoneCount() const { return uint32_t(mNodes.GetSize()); }
    const SklNodeData& GetNodeData(uint32_t joint) const { return mNodes[int32_t(joint)]; }
    // The pose values write the joints' current placements through this.
    SklNodeData& GetNodeData(uint32_t joint) { return mNodes[int32_t(joint)]; }

    // Brings the joints' current placements to the bone nodes, once per
    // frame unless forced. Root-only moves only the bones without a parent
    // (enough for views that need the agent's placement, not its shape) and
    // leaves the skinning matrices as they were; a full update after it in
    // the same frame still runs. A full update of an instance with an IK
    // skeleton evaluates the agent's pose itself, solves when asked and
    // evaluates the IK-driven joints again (see the class comment).
    void UpdatePose(bool bRootOnly, bool bForce);
    // One per bone, in bone order, from the last full update (identity, the
    // rest pose, before any): maps a point of the mesh at rest, in the
    // agent's frame, to where the bone puts it, in the agent's frame. Rows:
    // p.x R0 + p.y R1 + p.z R2 + R3. The joints' scales are not applied.
    const Matrix4* GetSkinningMatrices() const { return mSkinningMatrices.data(); }

    // Drops the bone nodes (agents attached to them stay where they are in
    // the world, as roots), then builds one node per bone of the skeleton,
    // loaded on demand. An empty or unloadable handle leaves no bones; the
    // handle is kept either way.
    // The instance holds a lock on the skeleton's record while it wears it.
    void SetSkeleton(const Handle<Skeleton>& skeleton);
    // Empty when the held record is of another type (one read from a file
    // may name any).
    Handle<Skeleton> GetSkeleton() const;

    // The bone names, in the skeleton's order.
    std::vector<Symbol> GetBoneNames() const;
    // The node the top joints hang under: the agent's node (null without).
    Node* GetRootNode() const;
    // The index of the bone in the names, or -1.
    int32_t IndexOfBone(Symbol name) const;
    // The record of the bone, or null (bones only).
    SklNodeData* FindNodeEntry(Symbol name);
    // The record of the entry's parent bone; null for a root bone and for
    // entries that are no bones of this instance.
    SklNodeData* GetParentEntry(const SklNodeData& entry);

    // The extra node of that name; when missing and asked to create, a new
    // one at the end of the list, its node named and given the agent but
    // hung nowhere; else null.
    SkeletonExtraNode* FindOrAddExtraNode(Symbol name, bool bCreate);
    // Reorders the extra nodes so that one whose node is an ancestor of
    // another's comes before it.
    void SortExtraNodes();
    const LinkedList<SkeletonExtraNode, 0>& GetExtraNodes() const { return mExtraNodes; }

    // Makes the IK skeletons of all instances; without one, GetIKSkeleton
    // gives null.
    static void SetIKSkeletonFactory(IKSkeleton* (*factory)());
    // The instance's IK skeleton, made on first use and bound to the
    // instance; null without a factory.
    IKSkeleton* GetIKSkeleton();
    // Whether the instance has made its IK skeleton (it keeps it while IK
    // objects use it).
    bool HasIKSkeleton() const { return mpIKSkeleton != nullptr; }
    // Appends the object to the IK list, lets it mark its joints and drops
    // it when its controller stops. An object already on the list stays
    // where it is (it marks its joints again).
    void AddInverseKinematics(SkeletonIKObject* object);
    // Drops and detaches every IK object of the controller; then the joints
    // are marked anew by the objects that remain, and with none left the IK
    // skeleton goes.
    void RemoveInverseKinematics(PlaybackController* controller);
    const LinkedList<SkeletonIKObject, 0>& GetIKObjects() const { return mIKObjects; }
    // An IK value evaluated without a solved result asks for a solve at the
    // next full update.
    void RequestIKSolve() { mbIKRequested = true; }
    bool IsIKSolveRequested() const { return mbIKRequested; }
    // The entry's node takes the placement (in the joint's animation space);
    // the stored pose stays (the IK-driven joints' second evaluation, the
    // extra nodes).
    void PlaceEntryNode(SklNodeData& entry, const Transform& placement);

private:
    friend struct MetaClassBuilder<SkeletonInstance>;

    void ClearBones();
    void ClearExtraNodes();
    void DetachAllInverseKinematics();
    // Takes the stop callback off the controller.
    void LeaveIKController(PlaybackController* controller);
    void RemoveKeyCallbacks();
    void OnPlaybackStopped(PlaybackController* controller) override;
    // The joints' current placements onto their nodes (the root joints only).
    void BringJointsToNodes(bool bRootOnly);
    // The pose evaluations and solve of a full update with an IK skeleton.
    void RunIKCycle();
    // Copies the bone's placement and scale into the joint and hangs its
    // node below its parent joint's, or below `root` without one.
    void SetUpJoint(int32_t index, const Skeleton::Bone& bone, Node& root);
    // The pose of the joint's parent; identity for a root joint, and for a
    // parent that does not stand before the joint.
    Transform ParentPose(int32_t joint) const;

    // The described members.
    WeakPtr<Agent> mpAgent;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;

    // The set the key callbacks are on, kept to remove them after the agent went.
    Handle<PropertySet> mhAgentProperties;
    bool mbProceduralJointCorners = false;
    float mArmWidth = 0.0f;
    float mLegWidth = 0.0f;
    std::vector<Matrix4> mSkinningMatrices;
    LinkedList<SkeletonExtraNode, 0> mExtraNodes;
    LinkedList<SkeletonIKObject, 0> mIKObjects;
    // The controllers the instance hears stop (held while it does).
    std::vector<Ptr<PlaybackController>> mIKControllers;
    std::unique_ptr<IKSkeleton> mpIKSkeleton;
    bool mbIKRequested = false;
    // The frame of the last pose update and how far it went.
    enum PoseReach : int32_t { kPoseNone, kPoseRoot, kPoseAll };
    int32_t mPoseFrame = 0;
    PoseReach mPoseReach = kPoseNone;
};

ENGINE_CLASS_TYPE_NAME(SkeletonInstance);

// Members mpAgent (not stored), mhSkeleton and mNodes. Operation 54 answers
// 1 and changes nothing; operation 62 collects the skeleton's record.
template <>
struct MetaClassBuilder<SkeletonInstance> {
    static void Build(MetaClassDescription& description);
    static int32_t CollectResources(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* collector);
};
