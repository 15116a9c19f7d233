#pragma once

// An agent's skeleton: the skeleton resource it wears, a root node named
// "Skeleton Instance" under the agent's node, and one node per bone below
// it in the skeleton's shape (root bones directly under the root node), each
// at its rest placement and owned by the agent, so agents can attach to
// bones. Instances are made only by Skeleton::CreateInstance, through the
// factory the chores install (InstallSkeletonInstanceFactory). An agent's
// instance lives among the objects of the agent's node under the empty name;
// its nodes go with it. Bound to an agent, it follows the agent's skeleton
// keys ("Skeleton Use Procedural Joint Corners", "Skeleton Arm Width",
// "Skeleton Leg Width"). Its description lists the agent (never stored), the
// skeleton handle and the bone records. Main thread only.
//
// The instance mixes its own pose. The animation manager hands it the
// skeleton values that play on the agent (AddAnimatedValue): whole poses
// and single-bone values go into the pose mixer, root-node values into the
// root-node mixer, values named after an extra node into that node's own
// mixer. Nothing updates instances on a list of their own: whoever needs
// the pose asks for it (Update, EnsureUpdated), and each kind of update
// (full, or light: the root bone and the extra nodes) runs at most once a
// frame. A full update poses every bone, solves inverse kinematics when a
// value asked for it, and computes the skinning matrices.
//
// Each bone binds its animated translations once, to one of two modes:
// per axis (the translation scaled per axis) or relative to the bone's
// length (scaled by the length and turned by the bone's direction
// correction). A value asking for the other mode is refused until
// ResetHomogenousInfo clears the binding.
//
// Extra nodes are named nodes that are no bones but are posed like them.
// The instance owns them; whoever asks for one hangs it where it should be
// (above a bone, to turn the bone's subtree).
//
// The instance drives the inverse kinematics of its joints: the IK objects
// on its list (each dropped when its controller stops) and the IK skeleton
// they solve on, made on first use by the factory the solver's folder sets.

#include "GameEngine/animation/mixing/IKSkeleton.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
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
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PropertySet;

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
    // Translations bound per axis / relative to the bone's length.
    static constexpr uint32_t kFlagTranslationPerAxis = 0x4;
    static constexpr uint32_t kFlagTranslationLength = 0x8;
    static constexpr uint32_t kFlagTranslationBound = kFlagTranslationPerAxis | kFlagTranslationLength;
    // Driven by inverse kinematics.
    static constexpr uint32_t kFlagIKDriven = 0x10;

    SklNodeData() { mNode.ModifyRefCount(1); }
    SklNodeData(const SklNodeData&) : SklNodeData() {}
    SklNodeData& operator=(const SklNodeData& other);

    // An animated translation as the node's (turned by the scale rotation,
    // then scaled per axis), and back. An axis scaled by nothing keeps its
    // value either way.
    Vector3 ToNodeTranslation(const Vector3& translation) const;
    Vector3 ToAnimationTranslation(const Vector3& translation) const;
    // The node's objects go first, while the node is still whole.
    ~SklNodeData() { mNode.DeleteAllObjData(); }

    // Binds the translations to length mode (the scale and its rotation
    // stay) or per-axis mode (`scale`, no rotation); the current placement
    // is the node's local transform seen in the new mode. A joint bound to
    // the other mode is refused, with a message, and keeps everything.
    bool BindTranslationMode(bool bLengthMode, const Vector3& scale);
    // One mixed placement onto the joint: the translation moves from the
    // current one by `translationWeight`, the rotation from the current one
    // (the identity without kFlagBlendFromPose) by `rotationWeight`; the
    // additive part, when given, goes on top; the node takes the result.
    // The IK pass touches IK-driven joints only and places their nodes
    // alone: a solve never becomes the stored placement.
    void ApplyAnimatedTransform(const Transform& value, const Transform* additive, float translationWeight,
                                float rotationWeight, bool bIKPass);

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
    // Out of line: the mixer's type is complete only there.
    SkeletonExtraNode();
    ~SkeletonExtraNode();

    Map<String, float> mResourceGroupMembership;
    // Made for the type of the first value added to the node.
    std::unique_ptr<AnimationMixerBase> mpMixer;
};

// Its one member, mNode.
template <>
struct MetaClassBuilder<SklNodeData> {
    static void Build(MetaClassDescription& description);
};

class SkeletonInstance : public WeakPointerID, private PlaybackStopCallback {
public:
    SkeletonInstance();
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
    // The key naming the skeleton an agent wears (a Handle<Skeleton>).
    static constexpr const char* kSkeletonFileKey = "Skeleton File";
    // The skeleton module's attach step: when the agent's property set
    // inherits `module` and its "Skeleton File" names a skeleton that loads,
    // the skeleton's bind data, then an instance of it on the agent's node.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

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

    // A skeleton value of the agent under its controller: a whole pose
    // (kind 8) binds every bone (per axis when the pose names it, else by
    // length unless the bone is bound already) and joins the pose mixer; a single node's value (kind 3, or 9
    // for the root node) binds its bone by the value's length flag and joins
    // the pose mixer (kind 3) or the root-node mixer (kind 9); named after an
    // extra node, it joins that node's mixer. False, adding nothing to a
    // mixer, for another kind, an unknown name or a binding conflict.
    bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Every value of the controller leaves the mixers.
    void RemoveValues(PlaybackController* controller);
    // The value leaves the mixers (its animation goes while its controller
    // may play others).
    void RemoveValue(const AnimationValueInterfaceBase* value);

    // Updates the pose unless it was updated in this frame (a full update
    // still runs after a light one), or always when `bEvenIfCurrent`.
    void Update(bool bLightOnly, bool bEvenIfCurrent);
    // Repeats the last kind of update once per frame.
    void EnsureUpdated();
    // Every bone from the pose mixer, inverse kinematics, the skinning
    // matrices. A parent agent's skeleton is updated first.
    void UpdateFull();
    // The root bone from the root-node mixer and its skinning matrix, and
    // the extra nodes.
    void UpdateLight();
    // The mixers' values onto the joints and extra nodes (see
    // SklNodeData::ApplyAnimatedTransform for the IK pass).
    void ApplyPose(bool bIKPass);
    // Takes the skeleton's bind data again: rest placements, flags (which
    // clears the translation bindings) and translation scales of the bones
    // named in it.
    void ResetHomogenousInfo(const Handle<Skeleton>& skeleton);
    // The bone's skinning transform: its node's placement relative to
    // `world` times its inverse rest placement.
    Transform ComputeSkinTransform(int32_t bone, const Transform& world);
    // As ComputeSkinTransform, except for the eight joint-corner bones,
    // which sit at the corner of their limb's bend.
    Transform ComputeJointCornerTransform(int32_t bone, const Transform& world);
    bool IsFullUpdateDone() const { return mbFullUpdateDone; }

    // One per bone, in bone order, from the last full update (identity, the
    // rest pose, before any; the root bone's also from light updates): maps
    // a point of the mesh at rest, in the agent's frame, to where the bone
    // puts it, in the agent's frame. Rows: p.x R0 + p.y R1 + p.z R2 + R3.
    const Matrix4* GetSkinningMatrices() const { return mSkinningMatrices.data(); }

    // Empty when the held record is of another type (one read from a file
    // may name any).
    Handle<Skeleton> GetSkeleton() const;

    // The bone names, in the skeleton's order.
    std::vector<Symbol> GetBoneNames() const;
    // The node the root bones hang under, "Skeleton Instance" (null for a
    // copy).
    Node* GetRootNode() const { return mpRootNode.Get(); }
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

    // The instance's IK skeleton, made on first use (by the installed
    // IKSkeletonFactory) and bound to the instance; null without a factory.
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

private:
    friend struct MetaClassBuilder<SkeletonInstance>;
    friend class SkeletonInstanceMaker;

    // Skeleton::CreateInstance's steps past the resource-group table.
    static SkeletonInstance* Create(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle);
    // Follows the agent's skeleton keys.
    void BindAgentKeys(Agent& agent);
    // One node per bone of the skeleton, under the root node; an unloadable
    // handle leaves no bones. The instance holds a lock on the skeleton's
    // record while it wears it.
    void SetSkeleton(const Handle<Skeleton>& skeleton);

    void ClearBones();
    void ClearExtraNodes();
    void DetachAllInverseKinematics();
    // Takes the stop callback off the controller.
    void LeaveIKController(PlaybackController* controller);
    void RemoveKeyCallbacks();
    void OnPlaybackStopped(PlaybackController* controller) override;
    void RemoveFromPoseCompounds(const AnimationValueInterfaceBase* value);
    // The pose, root-node and extra-node mixers that exist.
    std::vector<AnimationMixerBase*> GetMixers() const;
    // The parent agent's skeleton, when the agent's node hangs below one.
    SkeletonInstance* FindParentInstance() const;
    // The solve between the two pose passes of a full update.
    void RunIKCycle();
    void ApplyExtraNodes(bool bIKPass);
    // The agent's world placement (identity without an agent node).
    Transform AgentWorld() const;
    void SetSkinningMatrix(int32_t bone, const Transform& skin);
    // The per-axis scale of animated translations of the bone.
    Vector3 AnimTranslationScale(int32_t bone) const;
    // Copies the bone's placement and scale into the joint and hangs its
    // node below its parent joint's, or below `root` without one.
    void SetUpJoint(int32_t index, const Skeleton::Bone& bone, Node& root);
    // The joint's translation scale and its rotation from the bone's length
    // and direction correction.
    static void ApplyBoneScale(SklNodeData& entry, const Skeleton::Bone& bone);

    // The described members.
    WeakPtr<Agent> mpAgent;
    Ptr<Node> mpRootNode;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;

    // The set the key callbacks are on, kept to remove them after the agent went.
    Handle<PropertySet> mhAgentProperties;
    bool mbProceduralJointCorners = false;
    float mArmWidth = 0.25f;
    float mLegWidth = 0.25f;
    std::vector<Matrix4> mSkinningMatrices;
    LinkedList<SkeletonExtraNode, 0> mExtraNodes;
    LinkedList<SkeletonIKObject, 0> mIKObjects;
    // The controllers the instance hears stop (held while it does).
    std::vector<Ptr<PlaybackController>> mIKControllers;
    std::unique_ptr<IKSkeleton> mpIKSkeleton;
    bool mbIKRequested = false;
    std::unique_ptr<AnimationMixerBase> mpPoseMixer;
    std::unique_ptr<AnimationMixerBase> mpRootNodeMixer;
    // The engine frame of the last update and its kind. Until someone asks
    // for a light update, updates are full: the joints of an agent that no
    // mesh draws still follow its animations.
    int32_t mLastUpdateFrame = -1;
    bool mbFullUpdateDone = true;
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

// Start-up installs the factory Skeleton::CreateInstance makes instances
// through (InstallChoresServices does); shutdown removes it.
void InstallSkeletonInstanceFactory();
void RemoveSkeletonInstanceFactory();
