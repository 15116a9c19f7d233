/*
 * Turns a host's joint toward a target agent, or supplies weights from the same angles to a second
 * value when axis chores are set. Starting the look-at binds it to the resource's property set and
 * binds per-controller data to the host's properties, then hands values to the target. When such a
 * value is computed, it steps the fade, solves left-right and up-down angles against the
 * constraints and writes a rotation. The solve remembers its last angles on the look-at for rate
 * limiting, and host-space walks share one scratch array. Key callbacks hold raw object pointers,
 * so unbinding must precede destruction.
 */
#include "GameEngine/animation/procedural/ProceduralLookAt.h"

#include "GameEngine/animation/procedural/ProceduralAnimatedLookAt.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

template class DCArray<Procedural_LookAt::Constraint>;

namespace {

// The solve, the constraints and the stored last angles are in degrees; radians appear just at
// acos and asin and when the final rotation is built.
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr const char* kPrivateNodeSuffix = ":procedural look";

// The resource keys the look-at follows.
constexpr const char* kKeyUsePrivateNode = "Use Private Node";
constexpr const char* kKeyTargetAgent = "Target Agent";
constexpr const char* kKeyTargetNode = "Target Agent Node";
constexpr const char* kKeyTargetOffset = "Target Agent Node Offset";
constexpr const char* kKeyRotateHostNode = "Rotate Host Node";
constexpr const char* kKeyXAxisChore = "X Axis Chore";
constexpr const char* kKeyYAxisChore = "Y Axis Chore";
constexpr const char* kKeyHostNode = "Host Agent Node";
constexpr const char* kKeyConstraints = "Constraints";
constexpr const char* kKeyComputeStage = "Compute Stage";
// The host agent's keys.
constexpr const char* kKeyActive = "Look-at Active";
constexpr const char* kKeyBufferAngle = "Look-at Buffer Angle";
constexpr const char* kKeyFadeTime = "Look-at Fade Time";

// One buffer serves every look-at: each chain walk overwrites it from index 0, so a walk must be
// composed before the next one begins. It keeps its size between walks and grows on demand.
DCArray<Transform> sLookAtChainScratch;

// The host's scaled frame time.
float SceneFrameTime(const Agent& host) {
    // Fades and the angle limit run on this scaled time, so a scene at scale 0.5 with a frame of
    // 0.04 seconds advances them by 0.02, and scale 0 freezes them. A host without a scene counts
    // as scale 1.
    const Scene* const scene = host.GetScene();
    return (scene ? scene->GetTimeScale() : 1.0f) * FrameTimer::GetFrameTime();
}

Vector3 Apply(const Transform& transform, const Vector3& point) {
    return transform.mRot.Rotate(point) + transform.mTrans;
}

Vector3 IntoSpace(const Transform& transform, const Vector3& point) {
    // Undoes Apply: the translation comes off first, then the rotation is reversed. The conjugate
    // equals the inverse just for unit quaternions, so the transform's rotation must be
    // normalized.
    return transform.mRot.Conjugate().Rotate(point - transform.mTrans);
}

Vector3 Scaled(const Vector3& v, const Vector3& scale) { return {v.x * scale.x, v.y * scale.y, v.z * scale.z}; }

// Ignored when its minimum equals its maximum.
bool ChooseOnAxis(float angle, float mn, float mx, int32_t index, float& best, float& chosenAngle,
                  int32_t& chosen) {
    // A best of 0 means an earlier window already contained the angle, so the first containing
    // window wins and later ones are passed over. The test is written as a negation so that a NaN
    // best also stops here.
    if (!(best > 0.0f) || mn == mx)
        return false;
    if (angle >= mn && angle <= mx) {
        chosenAngle = angle;
        best = 0.0f;
        chosen = index;
        return true;
    }
    // Outside the window the nearer edge is used: with -90 to 90 and an angle of 120, the distance
    // is 30 and the chosen angle becomes 90. A NaN angle gives a NaN distance, fails the
    // comparison and leaves the earlier choice standing.
    const float distance = angle < mn ? mn - angle : angle - mx;
    if (distance < best) {
        // std::clamp requires its low bound not to exceed its high one, so the bounds are ordered
        // here in case a constraint has its minimum above its maximum.
        chosenAngle = std::clamp(angle, std::min(mn, mx), std::max(mn, mx));
        best = distance;
        chosen = index;
        return true;
    }
    return false;
}

// Maps an angle to a signed share of its side of the window. With -90 to 45, an angle of -45 gives
// 45 / 90 - 1 = -0.5, and 22.5 gives 0.5. The zero tests prevent a division by zero; angles
// outside the window give results beyond -1 or 1, which the caller may clamp.
float WeightInWindow(float angle, float mn, float mx) {
    if (angle < 0.0f)
        return mn == 0.0f ? 0.0f : (angle - mn) / -mn - 1.0f;
    return mx == 0.0f ? 1.0f : angle / mx;
}

// The bone's stored skeleton entry (its resource groups), or null.
const Skeleton::Entry* SkeletonEntry(SkeletonInstance& skeleton, Symbol name) {
    const Handle<Skeleton> handle = skeleton.GetSkeleton();
    const Skeleton* const shape = handle.Get();
    const int32_t index = shape ? shape->IndexOf(name) : -1;
    return index >= 0 && index < shape->mEntries.GetSize() ? &shape->mEntries[index] : nullptr;
}

String MapChoreAgentName(const Procedural_LookAt_InstanceData& inst, const String& name) {
    return inst.mpChoreInst ? inst.mpChoreInst->RemapAgentName(name, true) : name;
}

void ReleaseHeldPose(Agent& host) {
    if (WalkAnimator* const walker = WalkAnimator::Find(&host))
        walker->ReleaseLookAtPose();
}

// Rotation value modes.
constexpr uint32_t kKindPrivateNode = AnimationValueInterfaceBase::eKindSkeletonBone;
constexpr uint32_t kKindPose = AnimationValueInterfaceBase::eKindSkeletonPose;

// The walk from the host bone to the root into the chain scratch; `delta`
// (may be null) gives the k-th bone's extra transform. The count written,
// or -1 when the scratch cannot grow.
template <class Delta>
int32_t WalkHostChain(SkeletonInstance& skeleton, Symbol hostBone, Delta delta) {
    // Element 0 is the host bone and each later element is one parent further up, which is the
    // same numbering as mBoneChain; the delta callback relies on that match. An unknown bone
    // writes nothing and returns 0.
    SklNodeData* entry = skeleton.FindNodeEntry(hostBone);
    int32_t count = 0;
    while (entry) {
        if (!Procedural_LookAt::EnsureChainScratch(count + 1))
            return -1;
        const Transform& pose = entry->mCurrentTransform;
        const Transform d = delta(count);
        const Vector3 position = pose.mTrans + pose.mRot.Rotate(d.mTrans);
        // The delta is applied inside the bone's current pose, and the resulting position is then
        // scaled and turned by the scale rotation. The scale does not enter the stored rotation.
        sLookAtChainScratch[count] =
            Transform(pose.mRot * d.mRot, entry->mScaleRotation.Rotate(Scaled(position, entry->mScale)));
        ++count;
        SklNodeData* const parent = skeleton.GetParentEntry(*entry);
        // At the topmost bone the global transform of the node above it is appended, so the
        // composed chain ends in world space. This can make the count one larger than the number
        // of bones.
        if (!parent) {
            if (Node* const above = entry->mNode.GetParent()) {
                if (!Procedural_LookAt::EnsureChainScratch(count + 1))
                    return -1;
                sLookAtChainScratch[count++] = above->GetGlobalTransform();
            }
        }
        entry = parent;
    }
    return count;
}

// Multiplies from the last element, the outermost space, down to the host bone at 0. Each
// translation is rotated by what has been accumulated so far, so the position must be updated
// before the rotation. A count of 0 yields a default Transform.
Transform ComposeChain(int32_t count) {
    Transform result;
    for (int32_t i = count - 1; i >= 0; --i) {
        const Transform& element = sLookAtChainScratch[i];
        result.mTrans = result.mTrans + result.mRot.Rotate(element.mTrans);
        result.mRot = result.mRot * element.mRot;
    }
    return result;
}

template <class Class, class Arg>
void Bind(PropertySet& set, const char* key, Class* object, void (Class::*method)(Arg)) {
    if (FunctionBase* const callback = CreateMethodCallback(object, object, method))
        set.AddKeyCallback(Symbol(key), callback);
}

// Removal works from a temporary pattern with the same object and method, so nobody has to keep
// the callback pointer that Bind handed to the set. The object and method must match those given
// to Bind.
template <class Class, class Arg>
void Unbind(PropertySet& set, const char* key, Class* object, void (Class::*method)(Arg)) {
    MethodOptimizedImpl<Class, void(Arg)> pattern(object, method);
    set.RemoveKeyCallback(Symbol(key), &pattern);
}

// The "Use Private Node" binding, which also tells the look-at when the set
// deletes it, so that the look-at never reaches a set that is gone.
class ResourceSetWatch final : public MethodImplBase<void(bool)> {
public:
    explicit ResourceSetWatch(Procedural_LookAt* lookAt)
        : MethodImplBase<void(bool)>(lookAt, reinterpret_cast<ErasedMethod>(&Procedural_LookAt::SetUsePrivateNode)),
          mpLookAt(lookAt) {}
    ~ResourceSetWatch() override { mpLookAt->ForgetResourceProperties(); }

    void* GetTarget() const override { return mpLookAt; }
    using MethodImplBase<void(bool)>::Call;
    void Call(void* value, MetaClassDescription* type) override { Invoke<Procedural_LookAt>(value, type); }

    // The pool block is sized as a method callback plus one pointer. A further data member needs
    // this sum changed too, or the assertion after the class stops the build.
    static constexpr size_t kSize = kMethodCallbackSize + sizeof(void*);
    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::SizedPool<kSize>, "MethodOptimizedImpl")

private:
    Procedural_LookAt* mpLookAt;
};
static_assert(sizeof(ResourceSetWatch) == ResourceSetWatch::kSize);

} // namespace

// ---- Procedural_LookAt ----------------------------------------------------------------

void* Procedural_LookAt::operator new(size_t size) noexcept {
    // The heap takes a 32-bit size, so a larger request is refused instead of being truncated.
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor, and callers must test for it.
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void Procedural_LookAt::operator delete(void* block) noexcept { EngineHeap::Free(block); }

// The copy takes settings and last angles but neither the bound property set nor the look-at
// value. The destructor deletes that value, so sharing the pointer would delete it twice; the copy
// gets its own binding and value when it is started.
Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& other)
    : mHostNode(other.mHostNode), mHostNodeSymbol(other.mHostNodeSymbol),
      mPrivateNodeSymbol(other.mPrivateNodeSymbol), mTargetAgent(other.mTargetAgent),
      mTargetNode(other.mTargetNode), mbUsePrivateNode(other.mbUsePrivateNode), mTargetOffset(other.mTargetOffset),
      mHostRestRotation(other.mHostRestRotation), mPinnedConstraint(other.mPinnedConstraint),
      mConstraints(other.mConstraints), mhXAxisChore(other.mhXAxisChore), mhYAxisChore(other.mhYAxisChore),
      mbRotateHostNode(other.mbRotateHostNode), mLastLRAngle(other.mLastLRAngle), mLastUDAngle(other.mLastUDAngle),
      mLastLRWeight(other.mLastLRWeight), mLastUDWeight(other.mLastUDWeight),
      mLookAtComputeStage(other.mLookAtComputeStage) {}

Procedural_LookAt::~Procedural_LookAt() {
    // The set holds callbacks that point at this object, so they are removed while its members are
    // still alive. Deleting the watch among them calls back into ForgetResourceProperties, which
    // is why the set pointer is first taken into a local.
    if (PropertySet* const set = mpResourceProperties)
        set->RemoveCallbacksOf(this, Symbol());
    delete mpLookAtValue;
}

MetaClassDescription* Procedural_LookAt::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Procedural_LookAt>();
}


// Switches the extended path of the solve: stage-based host space, angle limiting and clamped
// weights. Preferences that are not loaded, or a missing key, count as off.
bool Procedural_LookAt::AnimatedLookAtsActive() {
    PropertySet* const preferences = ArePreferencesLoaded() ? GetPreferences() : nullptr;
    if (!preferences)
        return false;
    const bool* const active = preferences->FindBoolValue(Symbol("Animated Lookats Active"), true);
    return active && *active;
}

// Connects two stages through the host's walk animator: an idle-stage look-at leaves its pose
// here, and GetDialogHostTransform later layers it over the skeleton. An idle look-at whose
// controller output is not visible releases the pose, so that dialog look-ats stop building on it.
void Procedural_LookAt::ShareIdlePose(Agent& host, const PlaybackController& controller, const SkeletonPose& pose) {
    WalkAnimator* const walker = WalkAnimator::Find(&host);
    if (!walker || !AnimatedLookAtsActive() || mLookAtComputeStage.mVal != EnumLookAtComputeStage::eIdleLookAt)
        return;
    if (controller.GetFlags() & PlaybackController::kFlagOutputVisible)
        walker->HoldLookAtPose(pose);
    else
        walker->ReleaseLookAtPose();
}

DCArray<Transform>& Procedural_LookAt::GetChainScratch() { return sLookAtChainScratch; }

// Grows the scratch one element at a time and leaves existing elements alone. False means the
// array could not grow; callers must then give up the walk, because index count - 1 does not
// exist.
bool Procedural_LookAt::EnsureChainScratch(int32_t count) {
    while (sLookAtChainScratch.GetSize() < count) {
        Transform* const added = sLookAtChainScratch.AddElement();
        if (!added)
            return false;
        *added = Transform();
    }
    return true;
}

// Runs both as a key callback and directly when the value is first made. A host node called Head
// gets the private node name Head:procedural look. An existing value is then retargeted: either to
// the private node as a single bone transform, or to a skeleton pose in which it fills the host
// bone. Name, kind and flag must change together, since ComputeValue chooses its output type by
// kind.
void Procedural_LookAt::SetHostNode(const String& name) {
    mHostNode = name;
    mHostNodeSymbol = Symbol(name);
    mPrivateNodeSymbol = Symbol::Concat(mHostNodeSymbol, kPrivateNodeSuffix);
    Procedural_LookAt_Value* const value = mpLookAtValue;
    if (!mbRotateHostNode || !value)
        return;
    if (mbUsePrivateNode) {
        value->SetName(mPrivateNodeSymbol);
        value->mBoneName = Symbol();
        value->SetKind(kKindPrivateNode);
        value->ClearFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
    } else {
        value->SetName(Symbol("SkeletonPose"));
        value->mBoneName = mHostNodeSymbol;
        value->SetKind(kKindPose);
        value->SetFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
        // The cached bone index is refreshed just when the skeleton pointer differs. The bone name
        // may have changed on the same skeleton, so the cache is dropped to force a new lookup.
        value->mpCachedSkeleton = nullptr;
    }
}

// Looking up the private node can change the scene graph: a node that is missing or has no child
// is set up on the spot and then looked up again. Null means the caller must fall back to the
// agent's own node.
SklNodeData* Procedural_LookAt::GetHostNodeEntry(Procedural_LookAt_InstanceData* inst) {
    Agent* const host = inst ? inst->GetHost() : nullptr;
    SkeletonInstance* const skeleton = host ? SkeletonInstance::Find(host) : nullptr;
    if (!skeleton)
        return nullptr;
    if (mbRotateHostNode && mbUsePrivateNode) {
        SkeletonExtraNode* entry = skeleton->FindOrAddExtraNode(mPrivateNodeSymbol, false);
        if (!entry || !entry->mNode.GetFirstChild()) {
            SetupPrivateNode(inst);
            entry = skeleton->FindOrAddExtraNode(mPrivateNodeSymbol, false);
        }
        // A private node that could not be hung (no such host bone) stands
        // for nothing: the host's own node is used.
        return entry && entry->mNode.GetFirstChild() ? entry : nullptr;
    }
    return skeleton->FindNodeEntry(mHostNodeSymbol);
}

// Inserts the private node between the host bone and its parent, so that turning it carries the
// bone along while the bone's own animation stays untouched. Calling it again on a node that has a
// parent does not hang it a second time.
void Procedural_LookAt::SetupPrivateNode(Procedural_LookAt_InstanceData* inst) {
    Agent* const host = inst ? inst->GetHost() : nullptr;
    SkeletonInstance* const skeleton = host ? SkeletonInstance::Find(host) : nullptr;
    if (!skeleton || mHostNodeSymbol.IsEmpty())
        return;
    SklNodeData* const bone = skeleton->FindNodeEntry(mHostNodeSymbol);
    if (!bone)
        return;
    SkeletonExtraNode* const privateEntry = skeleton->FindOrAddExtraNode(mPrivateNodeSymbol, true);
    if (!privateEntry)
        return;
    privateEntry->mFlags &= ~SklNodeData::kFlagBlendFromPose;
    if (!privateEntry->mNode.GetParent()) {
        // The parent has to be read before the bone is moved, because afterwards the bone's parent
        // is the private node itself. The new node goes under the old parent first, then the bone
        // goes under the new node.
        Ptr<Node> parent(bone->mNode.GetParent());
        if (parent)
            privateEntry->mNode.Attach(parent.Get(), false);
        bone->mNode.Attach(&privateEntry->mNode, false);
        if (const Skeleton::Entry* const stored = SkeletonEntry(*skeleton, mHostNodeSymbol))
            privateEntry->mResourceGroupMembership = stored->mResourceGroupMembership;
        skeleton->SortExtraNodes();
    }
    // An unturned private node leaves the bone as animated, so the identity is the rotation from
    // which ComputeLookAngles measures the target.
    mHostRestRotation = Quaternion::Identity;
}

// Drops the angles but is not free of side effects: the full solve runs, so the stored last angles
// and weights move on as well.
bool Procedural_LookAt::ComputeLookWeights(Procedural_LookAt_InstanceData* inst, float& lrWeight, float& udWeight) {
    float lrAngle = 0.0f;
    float udAngle = 0.0f;
    return ComputeLookAngles(inst, lrAngle, udAngle, lrWeight, udWeight);
}

// Finds the target point, expresses it in host space, converts it to two angles, fits those to the
// constraints, limits their rate and derives the weights. False means there was no host, host node
// or target node; the outputs and stored angles are then left as they were. Each successful call
// overwrites the stored angles, so a second call in one frame takes a second limited step.
bool Procedural_LookAt::ComputeLookAngles(Procedural_LookAt_InstanceData* inst, float& lrAngle, float& udAngle,
                                          float& lrWeight, float& udWeight) {
    Agent* const host = inst ? inst->GetHost() : nullptr;
    if (!host)
        return false;
    const bool bEnhanced = AnimatedLookAtsActive();
    const float dt = SceneFrameTime(*host);

    SklNodeData* const entry = GetHostNodeEntry(inst);
    Node* const hostNode = entry ? &entry->mNode : host->GetNode();
    if (!hostNode)
        return false;
    if (bEnhanced && host->GetNode())
        host->GetNode()->GetGlobalTransform();

    // The target agent: "cam" is the top scene's camera agent.
    String targetName = mTargetAgent;
    if (inst->mpChoreInst)
        targetName = MapChoreAgentName(*inst, targetName);
    // targetHold keeps a reference to the agent until the function returns, while target and
    // lookedAt are plain pointers into it.
    Agent* target = nullptr;
    Ptr<Agent> targetHold;
    if (targetName == "cam") {
        Ptr<Scene> top = Scene::GetTopScene();
        Camera* const camera = top ? top->GetCamera() : nullptr;
        if (camera)
            targetHold = camera->GetAgent();
    } else {
        targetHold = Agent::FindAgent(Symbol(targetName));
    }
    target = targetHold.Get();
    Node* lookedAt = target ? target->GetNode() : nullptr;
    if (!lookedAt)
        return false;
    // An extra node of that name is preferred to a skeleton bone. If neither exists, or the target
    // has no skeleton, the look goes to the agent's own node.
    if (!mTargetNode.empty()) {
        if (SkeletonInstance* const targetSkeleton = SkeletonInstance::Find(target)) {
            const Symbol node(mTargetNode);
            SklNodeData* found = targetSkeleton->FindOrAddExtraNode(node, false);
            if (!found)
                found = targetSkeleton->FindNodeEntry(node);
            if (found)
                lookedAt = &found->mNode;
        }
    }
    const Vector3 point = Apply(lookedAt->GetGlobalTransform(), mTargetOffset);

    Vector3 v;
    if (mbRotateHostNode) {
        // The host is put at rest for the measurement and restored afterwards. Otherwise the
        // previous look would feed into the new one: a head already turned 30 degrees toward a
        // target would measure 0 and swing back. Here the constraints are therefore relative to
        // the rest rotation.
        const Quaternion kept = hostNode->GetLocalTransform().mRot;
        hostNode->SetLocalRotation(mHostRestRotation);
        v = IntoSpace(hostNode->GetGlobalTransform(), point);
        hostNode->SetLocalRotation(kept);
    } else if (!bEnhanced || !ToHostSpace(entry, inst, point, v)) {
        v = IntoSpace(hostNode->GetGlobalTransform(), point);
    }

    // Left-right about +Y from +Z, up-down toward +Y. Both arguments are
    // clamped: rounding may carry them just past 1.
    const float hz = v.x * v.x + v.z * v.z;
    // A length near zero is replaced by 1 to keep the division finite. As an example, v = (1, 0,
    // 1) gives c = 0.707 and a left-right angle of 45 degrees, and (-1, 0, 1) gives -45.
    const float h = hz - 1e-20f < 0.0f ? 1.0f : std::sqrt(hz);
    const float c = std::clamp(v.z / h, -1.0f, 1.0f);
    const float sign = v.x == 0.0f ? 0.0f : (v.x > 0.0f ? 1.0f : -1.0f);
    float lr = sign * std::acos(c) * kRadiansToDegrees;
    const float rr = v.x * v.x + v.y * v.y + v.z * v.z;
    const float r = rr - 1e-20f < 0.0f ? 1.0f : std::sqrt(rr);
    float ud = std::asin(std::clamp(v.y / r, -1.0f, 1.0f)) * kRadiansToDegrees;
    if (bEnhanced) {
        if (std::isnan(lr))
            lr = 0.0f;
        if (std::isnan(ud))
            ud = 0.0f;
        while (lr < -180.0f)
            lr += 360.0f;
        while (lr > 180.0f)
            lr -= 360.0f;
    }

    // The constraint: inside a window first, else the nearest. A pinned
    // index that names no constraint counts as none.
    const int32_t count = mConstraints.GetSize();
    const int32_t pinned = mPinnedConstraint >= 0 && mPinnedConstraint < count ? mPinnedConstraint : -1;
    // A pin on a missing index skips the search entirely: both angles stay 0 within the default
    // window of -90 to 90, so both weights come out as 0.
    const bool bNone = mPinnedConstraint != -1 && pinned == -1;
    float bestLR = 99999.0f;
    float bestUD = 99999.0f;
    float cLR = 0.0f;
    float cUD = 0.0f;
    // Starting from the pinned index makes that constraint's window and offsets apply even if
    // neither axis accepts it, for example when its minimum and maximum are equal.
    int32_t chosen = pinned;
    // Each axis keeps its own best distance and angle, while both write the same index. The window
    // and offsets used below therefore belong to the constraint that last improved either axis.
    for (int32_t i = 0; i < count && !bNone; ++i) {
        if (pinned != -1 && i != pinned)
            continue;
        const Constraint& constraint = mConstraints[i];
        ChooseOnAxis(lr, constraint.mMinLeftRight, constraint.mMaxLeftRight, i, bestLR, cLR, chosen);
        ChooseOnAxis(ud, constraint.mMinUp, constraint.mMaxUp, i, bestUD, cUD, chosen);
    }
    float minLR = -90.0f, maxLR = 90.0f, minUD = -90.0f, maxUD = 90.0f;
    if (chosen > -1) {
        const Constraint& constraint = mConstraints[chosen];
        minLR = constraint.mMinLeftRight;
        maxLR = constraint.mMaxLeftRight;
        minUD = constraint.mMinUp;
        maxUD = constraint.mMaxUp;
        // The fixed offsets are added after the fit and may push an angle past its window: 90 plus
        // 10 in a window ending at 90 gives a weight of 1.11, which the enhanced path later cuts
        // to 1.
        cLR += constraint.mLeftRightFixedOffsset;
        cUD += constraint.mUpDownFixedOffsset;
    }

    // The buffer angle is a speed in degrees per second, and 0 turns the limit off. At 90 with a
    // frame of 1/30 second the step is 3, so a look stored at 10 that wants 40 reaches 13 in this
    // call.
    if (bEnhanced && inst->mBufferAngle != 0.0f) {
        const float step = inst->mBufferAngle * dt;
        if (cLR > mLastLRAngle + step)
            cLR = mLastLRAngle + step;
        else if (cLR < mLastLRAngle - step)
            cLR = mLastLRAngle - step;
        if (cUD > mLastUDAngle + step)
            cUD = mLastUDAngle + step;
        else if (cUD < mLastUDAngle - step)
            cUD = mLastUDAngle - step;
    }

    float wLR = WeightInWindow(cLR, minLR, maxLR);
    float wUD = WeightInWindow(cUD, minUD, maxUD);
    if (bEnhanced) {
        wLR = std::clamp(wLR, -1.0f, 1.0f);
        wUD = std::clamp(wUD, -1.0f, 1.0f);
    }
    lrAngle = mLastLRAngle = cLR;
    udAngle = mLastUDAngle = cUD;
    lrWeight = mLastLRWeight = wLR;
    udWeight = mLastUDWeight = wUD;
    return true;
}

// Picks the host transform for the stage at which the look-at is computed. False tells the caller
// to measure from the node's present global transform instead, so out must not be read then.
bool Procedural_LookAt::ToHostSpace(SklNodeData* entry, Procedural_LookAt_InstanceData* inst, const Vector3& point,
                                    Vector3& out) {
    if (!entry)
        return false;
    Transform host;
    switch (mLookAtComputeStage.mVal) {
    case EnumLookAtComputeStage::eIdleLookAt:
        if (!GetIdleHostTransform(inst, host))
            return false;
        break;
    case EnumLookAtComputeStage::eDialogChoreLookAt:
        if (!GetDialogHostTransform(inst, host))
            return false;
        break;
    case EnumLookAtComputeStage::eFinalLookAt:
        host = entry->mNode.GetGlobalTransform();
        break;
    default:
        return false;
    }
    out = IntoSpace(host, point);
    return true;
}

// Rebuilds the host bone's world transform from the skeleton entries' current transforms instead
// of reading its node. Failure means no skeleton or no room in the scratch.
bool Procedural_LookAt::GetIdleHostTransform(Procedural_LookAt_InstanceData* inst, Transform& out) {
    Agent* const host = inst ? inst->GetHost() : nullptr;
    SkeletonInstance* const skeleton = host ? SkeletonInstance::Find(host) : nullptr;
    if (!skeleton)
        return false;
    const int32_t count = WalkHostChain(*skeleton, mHostNodeSymbol, [](int32_t) { return Transform(); });
    if (count < 0)
        return false;
    out = ComposeChain(count);
    return true;
}

// Like the idle version, but with the pose held by the walk animator layered on each bone, so a
// dialog look-at measures from where the idle look has already turned the host. Without a usable
// held pose it returns the idle result; without a walk animator it fails.
bool Procedural_LookAt::GetDialogHostTransform(Procedural_LookAt_InstanceData* inst, Transform& out) {
    Agent* const host = inst ? inst->GetHost() : nullptr;
    SkeletonInstance* const skeleton = host ? SkeletonInstance::Find(host) : nullptr;
    WalkAnimator* const walker = host ? WalkAnimator::Find(host) : nullptr;
    if (!skeleton || !walker)
        return false;
    const SkeletonPose* const held = walker->GetHeldLookAtPose();
    if (!held || !held->GetAbsolutePose())
        return GetIdleHostTransform(inst, out);
    // A bone past the recorded chain, or one the pose lacks, adds nothing.
    const std::vector<int32_t>& chain = inst->mBoneChain;
    const int32_t slots = held->GetSlotCount();
    // k counts bones upward from the host, as the recorded chain does. The walk may go further
    // than the chain, and the held pose may have fewer slots than the index asks for, hence the
    // bounds checks.
    const int32_t count = WalkHostChain(*skeleton, mHostNodeSymbol, [&](int32_t k) {
        if (size_t(k) >= chain.size() || chain[size_t(k)] < 0 || chain[size_t(k)] >= slots)
            return Transform();
        return held->GetBoneTransform(chain[size_t(k)]);
    });
    if (count < 0)
        return false;
    out = ComposeChain(count);
    return true;
}

void Procedural_LookAt::ComputeLookTransform(Transform& out, Procedural_LookAt_InstanceData* inst) {
    float lr = 0.0f, ud = 0.0f, wLR = 0.0f, wUD = 0.0f;
    if (!ComputeLookAngles(inst, lr, ud, wLR, wUD)) {
        out = Transform();
        return;
    }
    // The joint keeps its present translation, so the look changes just its rotation. GetHost
    // needs no null test here because the solve has already failed without a host.
    if (SklNodeData* const entry = GetHostNodeEntry(inst))
        out.mTrans = entry->mCurrentTransform.mTrans;
    else if (Node* const node = inst->GetHost()->GetNode())
        out.mTrans = node->GetLocalTransform().mTrans;
    else
        out.mTrans = Vector3();
    // The up-down angle enters negated as the first Euler angle: lr = 45 and ud = 30 become -30,
    // 45 and 0 degrees, passed in radians.
    out.mRot.SetEuler(-ud * kDegreesToRadians, lr * kDegreesToRadians, 0.0f);
}

// ApplyToChoreAgent calls this when the set differs from the one already bound, so restarting with
// the same resource does not add a second round of callbacks. The first binding is the watch that
// reports the deletion of the set.
void Procedural_LookAt::BindResourceKeys(PropertySet& set) {
    if (FunctionBase* const watch = new ResourceSetWatch(this))
        set.AddKeyCallback(Symbol(kKeyUsePrivateNode), watch);
    Bind(set, kKeyTargetAgent, this, &Procedural_LookAt::SetTargetAgent);
    Bind(set, kKeyTargetNode, this, &Procedural_LookAt::SetTargetNode);
    Bind(set, kKeyTargetOffset, this, &Procedural_LookAt::SetTargetOffset);
    Bind(set, kKeyRotateHostNode, this, &Procedural_LookAt::SetRotateHostNode);
    Bind(set, kKeyXAxisChore, this, &Procedural_LookAt::SetXAxisChore);
    Bind(set, kKeyYAxisChore, this, &Procedural_LookAt::SetYAxisChore);
    Bind(set, kKeyHostNode, this, &Procedural_LookAt::SetHostNode);
    Bind(set, kKeyConstraints, this, &Procedural_LookAt::SetConstraints);
    Bind(set, kKeyComputeStage, this, &Procedural_LookAt::SetComputeStage);
}

// Handles a start request. The order matters: bind the resource, fill the controller's instance
// data, push the host's and the resource's keys through their setters, then make and hand over
// values according to what those setters stored. It reports success even when there is nothing to
// start or an allocation fails.
int32_t Procedural_LookAt::ApplyToChoreAgent(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* record) {
    auto* const lookAt = static_cast<Procedural_LookAt*>(object);
    const auto* const start = static_cast<const AnimationInstancing*>(record);
    if (!lookAt || !start || !start->mpController)
        return eMetaOp_Succeed;
    const Ptr<PlaybackController> controller(start->mpController);

    PropertySet* const props = start->mpResource ? &start->mpResource->mResourceProperties : nullptr;
    if (props && lookAt->mpResourceProperties != props) {
        // The old callbacks go before the new pointer is stored, since deleting the old watch
        // calls ForgetResourceProperties on this look-at.
        if (PropertySet* const previous = lookAt->mpResourceProperties)
            previous->RemoveCallbacksOf(lookAt, Symbol());
        lookAt->mpResourceProperties = props;
        lookAt->BindResourceKeys(*props);
    }

    Agent* const host = start->mpTarget ? start->mpTarget->GetInstancingAgent() : nullptr;
    // State that differs per playback lives with the controller, so starting again on the same
    // controller reuses the existing data and whatever fade it holds.
    auto* const inst = controller->GetObjData().GetOrCreateObjData<Procedural_LookAt_InstanceData>();
    if (!inst)
        return eMetaOp_Succeed;
    inst->mpHostAgent = host;
    ChoreAgentInst* const agentInst = start->mpTarget ? start->mpTarget->GetChoreAgentInst() : nullptr;
    inst->mpChoreInst = agentInst ? agentInst->GetChoreInst() : nullptr;
    inst->mpChoreResource = start->mpResource;
    inst->mpController = controller.Get();
    if (host) {
        inst->BindHostKeys(host);
        if (PropertySet* const hostProps = host->GetAgentProperties())
            hostProps->CallAllCallbacks(inst);
    }
    // Pushes the resource's current settings into the look-at. This must precede the tests below,
    // which read the rotate flag, the private node flag and the two chores.
    if (PropertySet* const resourceProps = lookAt->mpResourceProperties)
        resourceProps->CallAllCallbacks(lookAt);

    if (lookAt->mbRotateHostNode) {
        if (lookAt->mbUsePrivateNode)
            lookAt->SetupPrivateNode(inst);
        // The value is made once and reused by later starts. It is stored before SetHostNode runs,
        // because that method sets the name and kind through mpLookAtValue and returns early when
        // it is null.
        if (!lookAt->mpLookAtValue) {
            auto* const value = new Procedural_LookAt_Value;
            if (value) {
                lookAt->mpLookAtValue = value;
                value->mpLookAt = lookAt;
                lookAt->SetHostNode(lookAt->mHostNode);
                value->ClearFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
            }
        }
        if (lookAt->mpLookAtValue && start->mpTarget)
            start->mpTarget->TakeValue(*lookAt->mpLookAtValue, *controller);
    }

    // This value belongs to the instance data, one per controller, whereas the rotation value
    // belongs to the look-at. It is needed as soon as either axis has a chore, and may be handed
    // over together with the rotation value.
    if (!lookAt->mhXAxisChore.IsEmpty() || !lookAt->mhYAxisChore.IsEmpty()) {
        if (!inst->mpAnimatedValue) {
            auto* const value = new Procedural_AnimatedLookAt_Value(lookAt, inst);
            if (value) {
                value->SetName(Symbol("SkeletonPose"));
                value->SetKind(kKindPose);
                value->SetFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
                value->ClearFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
                inst->mpAnimatedValue = value;
            }
        }
        if (inst->mpAnimatedValue && start->mpTarget)
            start->mpTarget->TakeValue(*inst->mpAnimatedValue, *controller);
    }

    // Each start walks the host's chain afresh.
    inst->mBoneChain.clear();
    SkeletonInstance* const skeleton = host ? SkeletonInstance::Find(host) : nullptr;
    if (skeleton) {
        const Handle<Skeleton> skeletonHandle = skeleton->GetSkeleton();
        const Skeleton* const shape = skeletonHandle.Get();
        SklNodeData* entry = skeleton->FindNodeEntry(lookAt->mHostNodeSymbol);
        int32_t bone = shape ? shape->IndexOf(lookAt->mHostNodeSymbol) : -1;
        // The skeleton entry and the joint index climb together and the loop ends when either runs
        // out, so position k in the chain is the k-th bone above the host. GetDialogHostTransform
        // depends on this.
        while (entry && bone != -1) {
            inst->mBoneChain.push_back(bone);
            bone = shape->GetJointParent(bone);
            entry = skeleton->GetParentEntry(*entry);
        }
        // The extra element is for the node above the root: five bones need six elements. A
        // failure may be ignored here, because each walk checks the size again.
        EnsureChainScratch(int32_t(inst->mBoneChain.size()) + 1);
    }
    return eMetaOp_Succeed;
}

// Default settings for a look-at resource: it turns a private node, belongs to the dialog stage
// and has one default constraint. The host node comes from the preferences and stays empty if they
// are not loaded or lack the key.
void Procedural_LookAt::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(Symbol(kKeyTargetAgent), String());
    set.SetKeyValue(Symbol(kKeyTargetNode), String("LookHere"));
    set.SetKeyValue(Symbol(kKeyTargetOffset), Vector3());
    set.SetKeyValue(Symbol(kKeyUsePrivateNode), true);
    set.SetKeyValue(Symbol(kKeyRotateHostNode), true);
    set.SetKeyValue(Symbol("Maximum Per Second Angle Increment"), 300.0f);
    set.SetKeyValue(Symbol(kKeyXAxisChore), AnimOrChore());
    set.SetKeyValue(Symbol(kKeyYAxisChore), AnimOrChore());
    EnumLookAtComputeStage stage;
    stage.mVal = EnumLookAtComputeStage::eDialogChoreLookAt;
    set.SetKeyValue(Symbol(kKeyComputeStage), stage);
    DCArray<Constraint> constraints;
    if (Constraint* const first = constraints.AddElement())
        *first = Constraint();
    set.SetKeyValue(Symbol(kKeyConstraints), constraints);
    String hostNode;
    PropertySet* const preferences = ArePreferencesLoaded() ? GetPreferences() : nullptr;
    if (preferences) {
        if (const String* const text = preferences->FindKeyValueAs<String>(Symbol("Default LookAt Host Node"), 1))
            hostNode = *text;
    }
    set.SetKeyValue(Symbol(kKeyHostNode), hostNode);
}

void Procedural_LookAt::CreateModuleProperties(ResourceConcreteLocation& location) {
    PropertySet set;
    BuildModuleProperties(set);
    LoadPropertySetFromLocation(location, String(kModuleFileName), set, 1);
}

// ---- Procedural_LookAt_InstanceData --------------------------------------------------------

void* Procedural_LookAt_InstanceData::operator new(size_t size) noexcept {
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void Procedural_LookAt_InstanceData::operator delete(void* block) noexcept { EngineHeap::Free(block); }

Agent* Procedural_LookAt_InstanceData::GetHost() const { return mpHostAgent.Get(); }

// The host binding and the animated value are left out: the set's callbacks point at the source,
// and the source's destructor deletes its value. The copy becomes bound when BindHostKeys is
// called on it.
Procedural_LookAt_InstanceData::Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other)
    : mpChoreInst(other.mpChoreInst), mpChoreResource(other.mpChoreResource), mpHostAgent(other.mpHostAgent),
      mpController(other.mpController), mBoneChain(other.mBoneChain), mFadeTimeLeft(other.mFadeTimeLeft),
      mBufferAngle(other.mBufferAngle), mFadeTime(other.mFadeTime), mbActive(other.mbActive) {}

Procedural_LookAt_InstanceData::~Procedural_LookAt_InstanceData() {
    // The host's property set holds callbacks with a raw pointer to this object, so they must be
    // gone before its memory is.
    UnbindHostKeys();
    delete mpAnimatedValue;
}

// Setting the same state again returns early, so the callback run at each start does not restart a
// fade. A real change begins a full fade, even if another was still running; a negative fade time
// counts as none.
void Procedural_LookAt_InstanceData::SetActive(bool bActive) {
    if (bActive == mbActive)
        return;
    mFadeTimeLeft = std::max(mFadeTime, 0.0f);
    mbActive = bActive;
}

void Procedural_LookAt_InstanceData::BindHostKeys(Agent* host) {
    if (host && mpBoundHost.Get() == host)
        return;
    UnbindHostKeys();
    PropertySet* const set = host ? host->GetAgentProperties() : nullptr;
    if (!set)
        return;
    Bind(*set, kKeyActive, this, &Procedural_LookAt_InstanceData::SetActive);
    Bind(*set, kKeyBufferAngle, this, &Procedural_LookAt_InstanceData::SetBufferAngle);
    Bind(*set, kKeyFadeTime, this, &Procedural_LookAt_InstanceData::SetFadeTime);
    // The host is recorded after its set was found. A host that has no properties yet is therefore
    // tried again at the next start instead of being taken as bound.
    mpBoundHost = host;
    mhBoundKeys = host->GetAgentPropertiesHandle();
}

void Procedural_LookAt_InstanceData::UnbindHostKeys() {
    // A set no longer loaded took its callbacks with it.
    PropertySet* const set = mhBoundKeys.IsLoaded() ? mhBoundKeys.Get() : nullptr;
    // The binding is cleared before the early return, so an unloaded set leaves this object
    // unbound too. The set pointer was taken beforehand because clearing the handle would lose it.
    mpBoundHost = nullptr;
    mhBoundKeys.Clear();
    if (!set)
        return;
    Unbind(*set, kKeyActive, this, &Procedural_LookAt_InstanceData::SetActive);
    Unbind(*set, kKeyBufferAngle, this, &Procedural_LookAt_InstanceData::SetBufferAngle);
    Unbind(*set, kKeyFadeTime, this, &Procedural_LookAt_InstanceData::SetFadeTime);
}

// Returns the blend for this frame and uses up one frame of the fade, so a second call in the same
// frame would make it run twice as fast. With no fade running it answers 1 even for an inactive
// look-at, which is why ComputeValue asks IsFadedOut first.
float Procedural_LookAt_InstanceData::StepFade() {
    if (!(mFadeTimeLeft > 0.0f))
        return 1.0f;
    if (!(mFadeTime > 0.0f)) {
        mFadeTimeLeft = 0.0f;
        return mbActive ? 1.0f : 0.0f;
    }
    // With a fade time of 0.5 and 0.4 left, fading in gives 0.1 / 0.5 = 0.2 and fading out gives
    // 0.8. The share is taken before the time advances, so the first frame of a fade-in is 0. The
    // clamp below matters if the fade time shrinks during a fade.
    const float f = (mbActive ? mFadeTime - mFadeTimeLeft : mFadeTimeLeft) / mFadeTime;
    Agent* const host = GetHost();
    mFadeTimeLeft -= host ? SceneFrameTime(*host) : FrameTimer::GetFrameTime();
    return std::clamp(f, 0.0f, 1.0f);
}

// ---- Procedural_LookAt_Value -------------------------------------------------------------

void Procedural_LookAt_Value::SetConstraintOverrideWeight(float weight) {
    mConstraintOverrideWeight = weight;
    if (!mpLookAt)
        return;
    // Held to the int range before the cast; the solve ignores an index
    // past the constraints.
    const bool bPins = std::isfinite(weight) && weight >= 0.0f;
    // The weight doubles as an index: 2.7 pins constraint 2, while a negative or non-finite weight
    // removes the pin. The bound is the largest float below 2^31; the int maximum itself would
    // round up to 2^31 as a float and overflow the cast.
    mpLookAt->mPinnedConstraint = bPins ? int32_t(std::min(weight, 2147483520.0f)) : -1;
}

// Must agree with the branch ComputeValue takes, since that casts its untyped output according to
// the same kind.
MetaClassDescription* Procedural_LookAt_Value::GetValueType() const {
    return GetKind() == kKindPrivateNode ? ::GetMetaClassDescription<Transform>()
                                         : ::GetMetaClassDescription<SkeletonPose>();
}

// Writes one bone's transform record or a skeleton pose, depending on the kind. Both paths need
// the instance data stored on the controller at the start; without it, or without a host or
// look-at, the result carries no weight.
void Procedural_LookAt_Value::ComputeValue(void* out, PlaybackController* controller, float, const float* contribution) {
    const uint32_t kind = GetKind();
    if (!out || (kind != kKindPrivateNode && kind != kKindPose))
        return;
    auto* const inst =
        controller ? controller->GetObjData().GetObjData<Procedural_LookAt_InstanceData>() : nullptr;
    Agent* const host = inst ? inst->GetHost() : nullptr;
    Procedural_LookAt* const lookAt = mpLookAt;
    if (kind == kKindPrivateNode) {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        // Gone or faded out: the record keeps its value and counts for nothing.
        if (!lookAt || !host || inst->IsFadedOut()) {
            // A look that has ended must not leave its pose with the walk animator, where dialog
            // look-ats would go on using it.
            if (host)
                ReleaseHeldPose(*host);
            record.mPosContribution = 0.0f;
            record.mRotContribution = 0.0f;
            return;
        }
        const float blend = inst->StepFade();
        lookAt->ComputeLookTransform(record.mValue, inst);
        record.mPosContribution = 0.0f;
        // For a single bone just the first contribution counts, and null means full weight: 0.5 at
        // a blend of 0.5 gives 0.25. The position contribution stays 0, so the translation in the
        // record does not move the joint.
        record.mRotContribution = (contribution ? contribution[0] : 1.0f) * blend;
        return;
    }

    auto& pose = *static_cast<SkeletonPose*>(out);
    const Skeleton* const skeleton = &pose.GetSkeleton();
    if (skeleton != mpCachedSkeleton) {
        mpCachedSkeleton = skeleton;
        mCachedBoneIndex = skeleton->IndexOf(mBoneName);
    }
    // A missing bone and a bone beyond the pose's slots are treated alike, as -1. This keeps the
    // accesses to the contribution and coverage arrays, both indexed by bone here, within range.
    const int32_t bone = mCachedBoneIndex < pose.GetSlotCount() ? mCachedBoneIndex : -1;
    const float weight = bone >= 0 ? (contribution ? contribution[bone] : 1.0f) : 0.0f;
    if (!lookAt || !host) {
        pose.SetCoverageState(0);
        return;
    }
    if (inst->IsFadedOut()) {
        ReleaseHeldPose(*host);
        if (bone >= 0 && weight > 1e-5f) {
            pose.SetBoneTransform(bone, Transform());
            pose.GetCoverage()[bone] = 0.0f;
        }
        pose.SetCoverageState(0);
        return;
    }
    // The fade and the solve run even when the bone has no weight, so the elapsed fade time and
    // the stored last angles stay current for the moment the weight returns.
    const float blend = inst->StepFade();
    Transform look;
    lookAt->ComputeLookTransform(look, inst);
    if (bone >= 0 && weight > 1e-5f) {
        pose.SetBoneTransform(bone, look);
        const float coverage = weight * blend;
        pose.GetCoverage()[bone] = coverage;
        pose.SetCoverageState(coverage >= 1e-6f ? 2 : 0);
    } else {
        pose.SetCoverageState(0);
    }
    // Comes last because the walk animator is given this pose, which by now must hold the look and
    // its coverage.
    lookAt->ShareIdlePose(*host, *controller, pose);
}

MetaClassDescription* Procedural_LookAt_Value::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Procedural_LookAt_Value>();
}

// ---- Descriptions -------------------------------------------------------------------------

namespace {

constexpr MetaNamedValue kComputeStageNames[] = {
    {"Idle Look At", Procedural_LookAt::EnumLookAtComputeStage::eIdleLookAt},
    {"Dialog Chore Look At", Procedural_LookAt::EnumLookAtComputeStage::eDialogChoreLookAt},
    {"Final Look At", Procedural_LookAt::EnumLookAtComputeStage::eFinalLookAt},
};

// The value is computed each frame; nothing of it is stored.
int32_t SerializeNothing(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// A look-at plays for one unit of time.
int32_t LookAtLength(void*, MetaClassDescription*, MetaMemberDescription*, void* outLength) {
    if (outLength)
        *static_cast<float*>(outLength) = 1.0f;
    return eMetaOp_Succeed;
}

// Playback needs no work of its own: the values handed over at the start do the computing when
// they are evaluated.
int32_t LookAtPlayback(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

constexpr uint32_t kLookAtClassFlags = 0x100000;

} // namespace

void MetaClassBuilder<Procedural_LookAt::EnumLookAtComputeStage>::Build(MetaClassDescription& description) {
    BuildEnumWrapperOf<Procedural_LookAt::EnumLookAtComputeStage>(description, kComputeStageNames);
}

void MetaClassBuilder<Procedural_LookAt::Constraint>::Build(MetaClassDescription& description) {
    using C = Procedural_LookAt::Constraint;
    // Static because the description is given the addresses of these entries. The assertion below
    // keeps the array and the layout table the same length when a member is added.
    static MetaMemberDescription members[6];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mMaxLeftRight", uint32_t(offsetof(C, mMaxLeftRight)), 0, f},
        {"mMinLeftRight", uint32_t(offsetof(C, mMinLeftRight)), 0, f},
        {"mMaxUp", uint32_t(offsetof(C, mMaxUp)), 0, f},
        {"mMinUp", uint32_t(offsetof(C, mMinUp)), 0, f},
        {"mLeftRightFixedOffsset", uint32_t(offsetof(C, mLeftRightFixedOffsset)), 0, f},
        {"mUpDownFixedOffsset", uint32_t(offsetof(C, mUpDownFixedOffsset)), 0, f},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Constraint arrays are key values.
    MarkValueType(description);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Procedural_LookAt>::Build(MetaClassDescription& description) {
    using L = Procedural_LookAt;
    // The constraints have no entry here; they reach the look-at through the Constraints key of
    // the resource's property set. The three operations give the length, accept playback and route
    // the start to ApplyToChoreAgent.
    static MetaMemberDescription members[13];
    static MetaOperationDescription length{};
    static MetaOperationDescription playback{};
    static MetaOperationDescription start{};
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    MetaClassDescription* const flag = GetMetaClassDescription<bool>();
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    MetaClassDescription* const chore = GetMetaClassDescription<AnimOrChore>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mHostNode", uint32_t(offsetof(L, mHostNode)), 0, text},
        {"mTargetAgent", uint32_t(offsetof(L, mTargetAgent)), 0, text},
        {"mTargetNode", uint32_t(offsetof(L, mTargetNode)), 0, text},
        {"mTargetOffset", uint32_t(offsetof(L, mTargetOffset)), 0, GetMetaClassDescription<Vector3>()},
        {"mbUsePrivateNode", uint32_t(offsetof(L, mbUsePrivateNode)), 0, flag},
        {"mhXAxisChore", uint32_t(offsetof(L, mhXAxisChore)), 0, chore},
        {"mhYAxisChore", uint32_t(offsetof(L, mhYAxisChore)), 0, chore},
        {"mbRotateHostNode", uint32_t(offsetof(L, mbRotateHostNode)), 0, flag},
        {"mLastLRAngle", uint32_t(offsetof(L, mLastLRAngle)), 0, f},
        {"mLastUDAngle", uint32_t(offsetof(L, mLastUDAngle)), 0, f},
        {"mLastLRWeight", uint32_t(offsetof(L, mLastLRWeight)), 0, f},
        {"mLastUDWeight", uint32_t(offsetof(L, mLastUDWeight)), 0, f},
        {"mLookAtComputeStage", uint32_t(offsetof(L, mLookAtComputeStage)), 0,
         GetMetaClassDescription<L::EnumLookAtComputeStage>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mFlags |= kLookAtClassFlags;
    description.mpExt = "look";
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &LookAtLength);
    ContainerMeta::Install(description, playback, eMetaOpChorePlayback, &LookAtPlayback);
    ContainerMeta::Install(description, start, eMetaOpChoreValue, &Procedural_LookAt::ApplyToChoreAgent);
}

void MetaClassBuilder<Procedural_LookAt_InstanceData>::Build(MetaClassDescription& description) {
    using I = Procedural_LookAt_InstanceData;
    static MetaMemberDescription members[2];
    MetaClassDescription* const pointer = GetMetaClassDescription<void*>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mpChoreInst", uint32_t(offsetof(I, mpChoreInst)), 0, pointer},
        {"mpHostAgent", uint32_t(offsetof(I, mpHostAgent)), 0, pointer},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<Procedural_LookAt>::GetObjectOperations() {
    using L = Procedural_LookAt;
    return &MetaDetail::ConcreteCastOps<L, &L::GetMetaClassDescription, &L::GetObjectPointer>::kTable;
}

void MetaClassBuilder<Procedural_LookAt_Value>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaOperationDescription serialize{};
    // The base is described at offset 0, so AnimatedValueInterface<Transform> has to remain at the
    // start of the object.
    ContainerMeta::SetMember(base, "Baseclass_AnimatedValueInterface<Transform>", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<AnimatedValueInterface<Transform>>());
    description.AddMember(&base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeNothing);
}

const MetaObjectOperations* MetaClassBuilder<Procedural_LookAt_Value>::GetObjectOperations() {
    // Extends the ordinary object operations with a cast from an animated value to its concrete
    // class. The table is static because its address is returned.
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<Procedural_LookAt_Value>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}
