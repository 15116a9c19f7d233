/*
 * Feeds IK results into an agent's mix as animation values, one for each joint the chain drives.
 * Start ties the object to the target's skeleton instance and controller, reads its settings from
 * the resource's property set, builds the values and the chain, hands the animation to the target
 * and registers with the instance. For a solve, PrepareSolve sets the goal and ReadSolvedJoints
 * copies the solved joints into the values; a value computed while unsolved asks the instance for
 * a solve. One variant aims at a node of some agent, the other at the pose of a target animation.
 * A new Start and the destructor both undo the previous start first.
 */
#include "GameEngine/animation/procedural/InverseKinematics.h"

#include "GameEngine/animation/mixing/IKSkeleton.h"
#include "GameEngine/animation/procedural/IKTreeSkeleton.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace {

const Symbol kTargetNodeKey("Target Node");
const Symbol kChainLengthKey("Chain Length");
const Symbol kMatchRotationKey("Match Rotation");
const Symbol kAttachAgentKey("Attach Agent");
const Symbol kAttachNodeKey("Attach Node");
const Symbol kDefault("default");

// Null for a null value or one of another kind, which the callers skip.
IKAnimatedValue* AsIKValue(AnimationValueInterfaceBase* value) { return dynamic_cast<IKAnimatedValue*>(value); }

} // namespace

// Sits among the set's key callbacks under the object; deleted with the
// set, or when the object's callbacks are removed, it makes the object
// forget the set.
class IKPropertySetWatch final : public FunctionBase {
public:
    explicit IKPropertySetWatch(InverseKinematicsBase* owner) : mpOwner(owner) {}
    // Writes to the owner, so the watch must go before the object does; the base destructor sees
    // to that through Detach.
    ~IKPropertySetWatch() override { mpOwner->mpPropertySet = nullptr; }

    // Equal only to itself, so it can't be taken for one of the setters bound to the same object.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    // Naming the object as target is what lets RemoveCallbacksOf take the watch out along with the
    // object's setters.
    void* GetTarget() const override { return mpOwner; }
    // A change of the key means nothing here; only the watch's lifetime counts.
    void Call(void*, MetaClassDescription*) override {}

private:
    InverseKinematicsBase* mpOwner;
};

// ---- InverseKinematicsBase -------------------------------------------------

// Out of line: the chain's owner needs the chain's whole type to clean up.
InverseKinematicsBase::InverseKinematicsBase() = default;

// Takes the animation out of the source, in spite of the const, so the source gives up its values.
// The chain, skeleton instance, controller and property set are not passed on: the copy has to be
// started on its own.
InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase& source)
    : SkeletonIKObject(), mAnimation(std::move(const_cast<InverseKinematicsBase&>(source).mAnimation)) {
    for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        // The moved values still point at the source; left so, they would ask its skeleton
        // instance for solves.
        if (IKAnimatedValue* const value = AsIKValue(mAnimation.GetValue(i)))
            value->mpOwner = this;
    }
}

InverseKinematicsBase::~InverseKinematicsBase() {
    // Must come first: it takes the animation out of the agent's mix before the next line clears
    // the values.
    LeavePreviousStart();
    mAnimation.ClearValues();
    mpChain.reset();
}

void InverseKinematicsBase::ReleaseValues() {
    // A chore's mix keeps what it was handed until the resource's controller
    // stops: those values stay, carrying nothing, until the object goes.
    if (mbValuesInChoreMix) {
        for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
            IKAnimatedValue* const value = AsIKValue(mAnimation.GetValue(i));
            if (!value)
                continue;
            // Without an owner the value requests no solve, and with a weight of 0 it contributes
            // nothing and lets the rest of the mix through.
            value->mpOwner = nullptr;
            value->mSolvedWeight = 0.0f;
            // Keeps ClearValues below from deleting the value, which mRetiredValues takes over on
            // the next line.
            value->SetFlagBits(AnimationValueInterfaceBase::kFlagNotOwned);
            mRetiredValues.emplace_back(value);
        }
    }
    mAnimation.ClearValues();
    mbValuesInChoreMix = false;
}

void* InverseKinematicsBase::operator new(size_t size) noexcept {
    // Sizes beyond 32 bits give null, and as the operator is noexcept, a new expression then
    // yields null without running a constructor.
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void InverseKinematicsBase::operator delete(void* block) noexcept { EngineHeap::Free(block); }

MetaClassDescription* InverseKinematicsBase::GetMetaClassDescription() const {
    // The leading :: is needed: without it the name would find this method and not the global
    // template.
    return ::GetMetaClassDescription<InverseKinematicsBase>();
}

void InverseKinematicsBase::LeavePreviousStart() {
    // The instance knows the object by its controller, so this must run before Detach clears both
    // pointers.
    if (mpSkeletonInstance && mpController)
        mpSkeletonInstance->RemoveInverseKinematics(mpController.Get());
    Detach();
}

void InverseKinematicsBase::Start(const AnimationInstancing& record) {
    // LeavePreviousStart drops the object's own reference, which may be to this same controller;
    // the local one keeps it alive through the restart.
    const Ptr<PlaybackController> held(record.mpController);
    LeavePreviousStart();
    // Clears what the previous start built, so that a return further down leaves an object with no
    // values and no chain.
    ClearJointRecords();
    ReleaseValues();
    mpChain.reset();

    Agent* const agent = record.mpTarget ? record.mpTarget->GetInstancingAgent() : nullptr;
    SkeletonInstance* const instance = SkeletonInstance::Find(agent);
    // Without a skeleton instance or a controller the object stays unstarted, and nothing is
    // registered.
    if (!instance || !held)
        return;
    mpSkeletonInstance = instance;
    mpController = held;
    if (record.mpResource) {
        PropertySet& set = record.mpResource->mResourceProperties;
        // Must come before the new watch goes in, as it would otherwise remove that one too and
        // make the object forget the set.
        set.RemoveCallbacksOf(this, Symbol());
        WatchPropertySet(set);
    }
    ChoreAgentInst* const agentInstance = record.mpTarget->GetChoreAgentInst();
    // Remembered for the next ReleaseValues, which must keep the values alive if a chore's mix was
    // handed them.
    mbValuesInChoreMix = agentInstance != nullptr;
    Setup(agentInstance);
    // Starts the animation on the same target with the same record. It has to follow Setup, which
    // creates the values.
    PerformMetaOperation(mAnimation.GetObjectPointer(), mAnimation.GetMetaClassDescription(), nullptr,
                         eMetaOpChoreValue, nullptr, const_cast<AnimationInstancing*>(&record));
    // Comes last, so that the instance first meets the object with its values and chain in place.
    instance->AddInverseKinematics(this);
}

void InverseKinematicsBase::WatchPropertySet(PropertySet& set) {
    auto* const watch = new IKPropertySetWatch(this);
    // Without a watch the set is not remembered either, so BindKeys binds no key and builds the
    // chain from the fields as they are.
    if (!watch)
        return;
    mpPropertySet = &set;
    set.AddKeyCallback(kTargetNodeKey, watch);
}

template <class Object>
void InverseKinematicsBase::BindKeys(Object& object) {
    // The callbacks only store the keys' values; the chain is built once here.
    if (PropertySet* const set = mpPropertySet) {
        set->AddKeyCallback(kTargetNodeKey, CreateMethodCallback(&object, &object, &Object::SetTargetNode));
        set->AddKeyCallback(kChainLengthKey, CreateMethodCallback(&object, &object, &Object::SetChainLength));
        // A plain if would compile both branches for both classes, and so need each setter to
        // exist in each.
        if constexpr (std::is_same_v<Object, InverseKinematicsAttach>) {
            set->AddKeyCallback(kAttachAgentKey, CreateMethodCallback(&object, &object, &Object::SetAttachAgent));
            set->AddKeyCallback(kAttachNodeKey, CreateMethodCallback(&object, &object, &Object::SetAttachNode));
        } else {
            set->AddKeyCallback(kMatchRotationKey,
                                CreateMethodCallback(&object, &object, &Object::SetMatchRotation));
        }
        // Runs the setters just bound, so that the fields hold the keys' values by the time
        // BuildChain reads them.
        set->CallAllCallbacks(this);
    }
    // Also reached without a property set.
    object.BuildChain();
}

void InverseKinematicsBase::Detach() {
    // The records point at joints of the instance and at values of the target animation, so they
    // go before the ties to the instance are cut.
    ClearJointRecords();
    // A local copy, because the member turns null while RemoveCallbacksOf is still running.
    if (PropertySet* const set = mpPropertySet) {
        // Deletes the watch too, which forgets the set.
        set->RemoveCallbacksOf(this, Symbol());
        mpPropertySet = nullptr;
    }
    // The values leave the agent's mix: they may go before it does.
    if (AnimationManager* const manager =
            mpSkeletonInstance ? AnimationManager::Find(mpSkeletonInstance->GetAgent()) : nullptr)
        manager->RemoveAnimation(&mAnimation);
    // Cleared only now, since the search for the animation manager above still needs the instance.
    mpSkeletonInstance = nullptr;
    mpController = nullptr;
}

IKSkeleton* InverseKinematicsBase::GetIKSkeleton() const {
    return mpSkeletonInstance ? mpSkeletonInstance->GetIKSkeleton() : nullptr;
}

// Deletes the chain held before; an IKTreeChain then takes itself off its skeleton's list.
void InverseKinematicsBase::SetChain(IKChain* chain) { mpChain.reset(chain); }

// Lists joints from the end joint upward, the end joint first. A negative limit means no limit and
// 0 gives an empty list; a limit of 2 gives the end joint and its parent. The walk also ends at
// the first parent that is no joint of the instance.
std::vector<SklNodeData*> InverseKinematicsBase::WalkUpFrom(Symbol endJoint, int32_t limit) const {
    std::vector<SklNodeData*> joints;
    if (!mpSkeletonInstance)
        return joints;
    SklNodeData* joint = mpSkeletonInstance->FindNodeEntry(endJoint);
    while (joint && (limit < 0 || int32_t(joints.size()) < limit)) {
        joints.push_back(joint);
        const Node* const parent = joint->mNode.GetParent();
        SklNodeData* const next = parent ? mpSkeletonInstance->FindNodeEntry(parent->GetName()) : nullptr;
        // A joint named like one already walked would never end the walk.
        joint = next && std::find(joints.begin(), joints.end(), next) == joints.end() ? next : nullptr;
    }
    return joints;
}

void InverseKinematicsBase::AddJointValue(const SklNodeData& joint) {
    auto value = std::make_unique<IKAnimatedValue>(this);
    value->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
    value->SetFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
    // The name is the only link back to the joint: ReadSolvedJoints and MarkIKJoints look it up by
    // this name.
    value->SetName(joint.mNode.GetName());
    mAnimation.AddAnimatedValue(std::move(value));
}

void InverseKinematicsBase::PrepareSolve() {
    UpdateGoal();
    const float time = mpController ? mpController->GetSynchronisedTime() : 0.0f;
    // The time went backwards (a loop, a jump, a restart).
    if (mpChain && mLastControllerTime > time)
        mpChain->Invalidate();
    mLastControllerTime = time;
}

void InverseKinematicsBase::ReadSolvedJoints() {
    IKSkeleton* const skeleton = GetIKSkeleton();
    if (!skeleton)
        return;
    for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        IKAnimatedValue* const value = AsIKValue(mAnimation.GetValue(i));
        const SklNodeData* const joint = value ? mpSkeletonInstance->FindNodeEntry(value->GetName()) : nullptr;
        Transform solved;
        // A value whose joint is gone stays unsolved.
        if (!joint || !skeleton->GetBoneTransform(value->GetName(), solved))
            continue;
        // Marks the value as solved: ComputeValue asks for no further solve until
        // ClearSolvedWeights sets this back to 0.
        value->mSolvedWeight = 1.0f;
        // The solver works with node translations while the mix takes animation ones, so the
        // translation is converted for this joint; the rotation passes unchanged.
        value->mTransform = {solved.mRot, joint->ToAnimationTranslation(solved.mTrans)};
    }
}

// Makes the values ask for a new solve. The old transforms stay in them, but at a weight of 0 they
// carry nothing.
void InverseKinematicsBase::ClearSolvedWeights() {
    for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        if (IKAnimatedValue* const value = AsIKValue(mAnimation.GetValue(i)))
            value->mSolvedWeight = 0.0f;
    }
}

void InverseKinematicsBase::MarkIKJoints() {
    if (!mpSkeletonInstance)
        return;
    for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        if (SklNodeData* const joint = mpSkeletonInstance->FindNodeEntry(mAnimation.GetValue(i)->GetName()))
            joint->mFlags |= SklNodeData::kFlagIKDriven;
    }
}

// ---- InverseKinematicsAttach -----------------------------------------------

MetaClassDescription* InverseKinematicsAttach::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<InverseKinematicsAttach>();
}

void InverseKinematicsAttach::Setup(ChoreAgentInst*) { BindKeys(*this); }

void InverseKinematicsAttach::BuildChain() {
    if (!mpSkeletonInstance)
        return;
    IKSkeleton* const skeleton = GetIKSkeleton();
    // WalkUpFrom reads a negative limit as none, so a length of -1 would give a value to each
    // joint up to the top. Raised to 0, it gives none.
    for (SklNodeData* const joint : WalkUpFrom(mTargetNode, std::max(mChainLength, 0)))
        AddJointValue(*joint);
    // The chain is asked for even when the target joint does not exist; an IKTreeSkeleton then
    // leaves it without a solver chain. Passing false means that only the goal's position is
    // followed.
    if (skeleton)
        SetChain(skeleton->CreateChain(mTargetNode, mChainLength, false));
}

// Looks the names up anew on each call, so an agent or a bone that appears later is still found.
// "default" stands for the agent the object was started on, and as a node name for the chosen
// agent's own node.
Node* InverseKinematicsAttach::FindAttachNode() const {
    Ptr<Agent> agent;
    if (mAttachAgent == kDefault && mpSkeletonInstance)
        agent = mpSkeletonInstance->GetAgent();
    else
        agent = Agent::FindAgent(mAttachAgent);
    if (!agent)
        return nullptr;
    if (mAttachNode == kDefault)
        return agent->GetNode();
    return agent->FindBoneNode(mAttachNode).Get();
}

void InverseKinematicsAttach::UpdateGoal() {
    Node* const attach = FindAttachNode();
    Node* const root = mpSkeletonInstance ? mpSkeletonInstance->GetRootNode() : nullptr;
    // With one of them missing, the chain keeps the goal it was last given.
    if (!attach || !root || !mpChain)
        return;
    // Goals are given in the root node's frame: with both nodes unrotated and unscaled, an attach
    // node at x = 5 and a root node at x = 3 give a goal at x = 2.
    mpChain->SetGoal(attach->GetGlobalTransform().RelativeTo(root->GetGlobalTransform()));
}

// By these defaults a single joint, "root", is drawn to the agent's own node.
void InverseKinematicsAttach::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(kTargetNodeKey, Symbol("root"));
    set.SetKeyValue(kChainLengthKey, int32_t(1));
    set.SetKeyValue(kAttachAgentKey, kDefault);
    set.SetKeyValue(kAttachNodeKey, kDefault);
}

void InverseKinematicsAttach::CreateModuleProperties(ResourceConcreteLocation& location) {
    PropertySet set;
    BuildModuleProperties(set);
    LoadPropertySetFromLocation(location, String("module_inversekinematicsattach.prop"), set, 0);
}

// ---- InverseKinematics -----------------------------------------------------

InverseKinematics::InverseKinematics(const InverseKinematics& source)
    : InverseKinematicsBase(source), mhTargetAnimation(source.mhTargetAnimation), mTargetNode(source.mTargetNode),
      mChainLength(source.mChainLength), mbMatchRotation(source.mbMatchRotation) {}

InverseKinematics::~InverseKinematics() { mJointRecords.clear(); }

MetaClassDescription* InverseKinematics::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<InverseKinematics>();
}

void InverseKinematics::Setup(ChoreAgentInst*) { BindKeys(*this); }

void InverseKinematics::BuildChain() {
    // Cleared ahead of the early return, so that no record of an earlier build is left behind.
    mJointRecords.clear();
    Animation* const target = mhTargetAnimation.Get();
    if (!mpSkeletonInstance || !target)
        return;
    const Handle<Skeleton> skeletonHandle = mpSkeletonInstance->GetSkeleton();
    const Skeleton* const skeleton = skeletonHandle.Get();
    IKSkeleton* const ikSkeleton = GetIKSkeleton();
    // Walks all the way up whatever the chain length, because UpdateGoal needs each joint above
    // the end to place the goal; only the lowest ones get values.
    for (SklNodeData* const joint : WalkUpFrom(mTargetNode, -1)) {
        const Symbol name = joint->mNode.GetName();
        JointRecord record;
        // Null when the target animation does not move this joint; UpdateGoal then falls back on
        // the rest transform.
        record.mpTargetValue = target->FindAnimatedValue(name, ::GetMetaClassDescription<Transform>(),
                                                         AnimationValueInterfaceBase::eKindSkeletonBone);
        record.mpJoint = joint;
        // The skeleton's bones carry its entries' rest placements.
        const int32_t bone = skeleton ? skeleton->IndexOf(name) : -1;
        if (bone >= 0)
            record.mRestTransform = skeleton->GetBones()[size_t(bone)].mRestTransform;
        // The count is taken before this joint's record is added: with a length of 2, the joints
        // at counts 0 and 1 get values and the third does not. A length of 0 or less gives none.
        if (int32_t(mJointRecords.size()) < mChainLength)
            AddJointValue(*joint);
        mJointRecords.push_back(record);
    }
    if (ikSkeleton)
        SetChain(ikSkeleton->CreateChain(mTargetNode, mChainLength, mbMatchRotation));
}

// Finds where the target animation would put the end joint, whatever pose the agent itself is in.
void InverseKinematics::UpdateGoal() {
    if (!mpChain)
        return;
    const float time = mpController ? mpController->GetSynchronisedTime() : 0.0f;
    Transform goal;
    // The records run from the end joint upward, so they are taken in reverse to put parents
    // first: for records hand, forearm, upper arm the product is upper arm * forearm * hand.
    for (auto record = mJointRecords.rbegin(); record != mJointRecords.rend(); ++record) {
        Transform local = record->mRestTransform;
        if (record->mpTargetValue) {
            local = EvaluateTransformValue(*record->mpTargetValue, time, 1.0f).mValue;
            // Only a value from the animation needs this conversion; the rest transform is used as
            // it stands.
            local.mTrans = record->mpJoint->ToNodeTranslation(local.mTrans);
        }
        goal = goal * local;
    }
    mpChain->SetGoal(goal);
}

float InverseKinematics::GetLength() const {
    const Animation* const target = mhTargetAnimation.Get();
    // Without a target animation the length is 1, the same as AnswerTargetLength gives for a null
    // object.
    return target ? target->mLength : 1.0f;
}

// By these defaults the chain is the one joint "root", and only the goal's position is matched.
void InverseKinematics::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(kTargetNodeKey, Symbol("root"));
    set.SetKeyValue(kChainLengthKey, int32_t(1));
    set.SetKeyValue(kMatchRotationKey, false);
}

void InverseKinematics::CreateModuleProperties(ResourceConcreteLocation& location) {
    PropertySet set;
    BuildModuleProperties(set);
    LoadPropertySetFromLocation(location, String("module_inversekinematics.prop"), set, 0);
}

// ---- IKAnimatedValue -------------------------------------------------------

MetaClassDescription* IKAnimatedValue::GetValueType() const { return ::GetMetaClassDescription<Transform>(); }

void IKAnimatedValue::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    // A retired value has no owner and asks for nothing.
    if (mSolvedWeight == 0.0f && mpOwner) {
        if (SkeletonInstance* const instance = mpOwner->GetSkeletonInstance())
            instance->RequestIKSolve();
    }
    auto& result = *static_cast<ComputedValue<Transform>*>(out);
    result.mValue = mTransform;
    // No contribution counts as 1. A solved value at a contribution of 0.5 gets weights of 0.5 and
    // a pass-through of 0; an unsolved one gets weights of 0 and a pass-through of 1, whatever the
    // contribution.
    const float weight = (contribution ? *contribution : 1.0f) * mSolvedWeight;
    result.mPosContribution = weight;
    result.mRotContribution = weight;
    result.mPassThrough = 1.0f - mSolvedWeight;
}

// ---- Descriptions ----------------------------------------------------------

namespace {

// Operation 11 of the attach variant: always 1.
int32_t AnswerFullLength(void*, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    *static_cast<float*>(out) = 1.0f;
    return eMetaOp_Succeed;
}

// The length follows the target animation, so the answer can change when another one is set.
int32_t AnswerTargetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    *static_cast<float*>(out) = object ? static_cast<const InverseKinematics*>(object)->GetLength() : 1.0f;
    return eMetaOp_Succeed;
}

// Operation 3: starts the object with the instancing record; always answers 1.
template <class T>
int32_t StartOnAgent(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    // The cast from void* is unchecked, so this must be installed only on the description of T
    // itself.
    if (object && record)
        static_cast<T*>(object)->Start(*static_cast<const AnimationInstancing*>(record));
    return eMetaOp_Succeed;
}

using Base = InverseKinematicsBase;
// Every kind is cast through the base's pair.
constexpr auto kCastToConcrete =
    &MetaDetail::ConcreteCastOps<Base, &Base::GetMetaClassDescription, &Base::GetObjectPointer>::Cast;

template <class T>
const MetaObjectOperations* InverseKinematicsOperations() {
    // Static, because the caller gets its address; there is one table for each T.
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<T>::kTable, kCastToConcrete);
    return &operations;
}

void AddBasePart(MetaClassDescription& description, MetaMemberDescription& base) {
    // Offset 0 says that the base part starts where the object does.
    ContainerMeta::SetMember(base, "Baseclass_InverseKinematicsBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<InverseKinematicsBase>());
    description.AddMember(&base);
}

} // namespace

void MetaClassBuilder<InverseKinematicsBase>::Build(MetaClassDescription&) {}

const MetaObjectOperations* MetaClassBuilder<InverseKinematicsBase>::GetObjectOperations() {
    static constexpr MetaObjectOperations operations = [] {
        MetaObjectOperations table = MetaDetail::ObjectOps<InverseKinematicsBase>::kTable;
        // The base cannot be created through its description; only the two variants can.
        table.mpNew = nullptr;
        table.mpCastToConcreteObject = kCastToConcrete;
        return table;
    }();
    return &operations;
}

void MetaClassBuilder<InverseKinematicsAttach>::Build(MetaClassDescription& description) {
    // These are static because the description is handed their addresses and outlives this call.
    static MetaMemberDescription base{};
    static MetaOperationDescription length{};
    static MetaOperationDescription start{};
    AddBasePart(description, base);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &AnswerFullLength);
    ContainerMeta::Install(description, start, eMetaOpChoreValue, &StartOnAgent<InverseKinematicsAttach>);
}

const MetaObjectOperations* MetaClassBuilder<InverseKinematicsAttach>::GetObjectOperations() {
    return InverseKinematicsOperations<InverseKinematicsAttach>();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<InverseKinematics>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaMemberDescription target{};
    static MetaOperationDescription length{};
    static MetaOperationDescription start{};
    description.mpExt = "ik";
    static MetaOperationDescription serialize{};
    // Only this variant installs a serialize operation and an extension; the attach one has
    // neither.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &MetaOperation_Serialize);
    AddBasePart(description, base);
    // The target animation is the only field described as a member. Target node, chain length and
    // match rotation come from the property set's keys instead, so a new setting needs a key and a
    // setter in BindKeys.
    ContainerMeta::SetMember(target, "mhTargetAnimation", uint32_t(offsetof(InverseKinematics, mhTargetAnimation)), 0,
                             GetMetaClassDescription<HandleLock<Animation>>());
    description.AddMember(&target);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &AnswerTargetLength);
    ContainerMeta::Install(description, start, eMetaOpChoreValue, &StartOnAgent<InverseKinematics>);
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<InverseKinematics>::GetObjectOperations() {
    return InverseKinematicsOperations<InverseKinematics>();
}
