/*
 * Turns path keys and focus keys into one transform per evaluation. ComputeValue samples the
 * position, asks GetRotationAtTime for the rotation to aim at, and slerps the mover's current
 * rotation part of the way there, so the result depends on the previous frame as well as on the
 * keys. GetRotationAtTime picks the focus key in force and blends towards the next one, with
 * GetKeyOrientation resolving each key against the live scene. The controller binding is the
 * shared state: the two controller pointers and the stop callback are set up together and dropped
 * together in Unbind. The builders at the end describe the members to the meta system.
 */
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"

#include "GameEngine/animation/values/CompressedPathInfoKeyHooks.h"
#include "GameEngine/animation/values/PathBlockingSceneService.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"

#include <cmath>

#include "GameEngine/animation/values/KeyframedValueImpl.h"

using PathInfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;

ENGINE_KEYFRAMED_VALUE_INSTANTIATE(PathInfoKey);

namespace {

// Focus keys closer in time than this count as simultaneous, so there is no span to interpolate
// over.
constexpr float kSameTime = 1e-6f;
constexpr float kSameRotation = 0.001f;

// Normalised, unless it has next to no length.
Vector3 NormalisedDirection(const Vector3& v) {
    Vector3 d = v;
    return d.Normalize();
}

// Looking along a unit direction; the identity for any other.
Quaternion LookAlongDirection(const Vector3& direction) {
    Quaternion rotation = Quaternion::Identity;
    rotation.SetDirection(direction);
    return rotation;
}

bool NearlySameRotation(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) <= kSameRotation && std::fabs(a.y - b.y) <= kSameRotation &&
           std::fabs(a.z - b.z) <= kSameRotation && std::fabs(a.w - b.w) <= kSameRotation;
}

} // namespace

// The callback base starts fresh and neither controller pointer is copied. Callbacks are
// registered by object address, so the copy has to register itself through SetPlaybackController.
CompressedPathBlockingValue::CompressedPathBlockingValue(const CompressedPathBlockingValue& other)
    : KeyframedValue<Transform>(other), PlaybackStopCallback(), mAgentName(other.mAgentName),
      mCompressedPathInfoKeys(other.mCompressedPathInfoKeys) {
    SetPlaybackController(other.mpBoundController.Get());
}

CompressedPathBlockingValue::~CompressedPathBlockingValue() { Unbind(); }

MetaClassDescription* CompressedPathBlockingValue::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedPathBlockingValue>();
}

// The callback is removed while the pointer still names the controller; clearing the pointer first
// would leave this object registered there. Calling it when unbound changes nothing.
void CompressedPathBlockingValue::Unbind() {
    if (mpBoundController)
        mpBoundController->RemoveStopCallback(this);
    mpBoundController = nullptr;
    mpTimeController = nullptr;
}

void CompressedPathBlockingValue::SetPlaybackController(PlaybackController* controller) {
    // Unbinding first keeps a single registration, even when the same controller is passed again.
    Unbind();
    if (!controller)
        return;
    mpTimeController = controller->GetParent();
    mpBoundController = controller;
    controller->AddStopCallback(this);
}

void CompressedPathBlockingValue::OnPlaybackStopped(PlaybackController* controller) {
    // A stop from a controller other than the bound one removes only the registration there and
    // leaves the current binding alone.
    if (controller == mpBoundController.Get())
        Unbind();
    else if (controller)
        controller->RemoveStopCallback(this);
}

// Scans all keys and keeps the last match, so the later of two keys with equal times wins. With
// key times 0, 2 and 5, t = 3 gives 1, t = 5 gives 2 and t = -1 gives 0. An empty list also gives
// 0, which is no valid index, so callers check for keys first.
int32_t CompressedPathBlockingValue::FindInfoKeyIndex(float t) const {
    const DCArray<KeyframedSample<PathInfoKey>>& keys = mCompressedPathInfoKeys.mSamples;
    int32_t index = 0;
    for (int32_t i = 1; i < keys.mSize; ++i) {
        if (t >= keys[i].mTime)
            index = i;
    }
    return index;
}

Quaternion CompressedPathBlockingValue::GetKeyOrientation(const CompressedPathInfoKey& key, const Vector3& position,
                                                          const Vector3& direction) {
    // The given direction stays in effect unless the service, the focus agent and its node are all
    // found.
    Vector3 look = NormalisedDirection(direction);
    PathBlockingSceneService* const scene = Service<PathBlockingSceneService>::Get();
    if (scene && !key.mFocusAgentName.IsEmpty()) {
        Agent* const agent = scene->FindTopSceneAgent(key.mFocusAgentName);
        Node* const focus = agent ? scene->FindFocusNode(agent, key.mFocusAgentBoneName) : nullptr;
        if (focus) {
            // The offset is carried from the focus node's frame into global space before the
            // position is subtracted, so the position has to be global too.
            const Vector3 target = scene->GetGlobalTransform(focus).TransformPoint(key.mFocusAgentOffset);
            look = NormalisedDirection(target - position);
        }
    }
    return LookAlongDirection(look);
}

Quaternion CompressedPathBlockingValue::GetRotationAtTime(float t, const Vector3& position, const Vector3& direction,
                                                          float& damping) {
    const DCArray<KeyframedSample<PathInfoKey>>& keys = mCompressedPathInfoKeys.mSamples;
    if (mCompressedPathInfoKeys.IsEmpty())
        return LookAlongDirection(NormalisedDirection(direction));
    const int32_t i = FindInfoKeyIndex(t);
    const KeyframedSample<PathInfoKey>& key = keys[i];
    // Damping is not blended between keys; it changes in one step when the next key takes over.
    damping = key.mValue.mfDampingFactor;
    const Quaternion q0 = GetKeyOrientation(key.mValue, position, direction);
    // The last key has no successor. A key later than t can only be the first one, and its
    // orientation is then held instead of extrapolated.
    if (i == keys.mSize - 1 || key.mTime > t)
        return q0;
    const KeyframedSample<PathInfoKey>& next = keys[i + 1];
    if (std::fabs(next.mTime - key.mTime) <= kSameTime)
        return q0;
    const Quaternion q1 = GetKeyOrientation(next.mValue, position, direction);
    if (NearlySameRotation(q0, q1))
        return q0;
    // A temporary two-key value lets the keys' own tangent modes shape the turn between the two
    // orientations.
    KeyframedValue<Quaternion> turn;
    turn.AddSample(key.mTime, q0, key.mTangentMode);
    turn.AddSample(next.mTime, q1, next.mTangentMode);
    return turn.Evaluate(t);
}

void CompressedPathBlockingValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* contribution) {
    PathBlockingSceneService* const scene = Service<PathBlockingSceneService>::Get();
    if (IsEmpty() || !scene)
        return;
    Agent* const agent = scene->FindTopSceneAgent(mAgentName);
    Node* const node = agent ? scene->GetAgentNode(agent) : nullptr;
    Quaternion current;
    if (!node || !scene->GetMoverRotation(agent, current))
        return;

    // The time passed in counts only while there is no time controller.
    const float t = mpTimeController ? mpTimeController->GetTime() : time;
    const Transform keyed = Evaluate(t);
    // The local z axis is forward, so this is the heading the path keys give, used where no focus
    // applies.
    const Vector3 forward = keyed.mRot.Rotate({0.0f, 0.0f, 1.0f});
    float damping = kDefaultDampingFactor;
    const Quaternion target = GetRotationAtTime(t, keyed.mTrans, forward, damping);

    // The target rotation takes part in this product, but only the product's translation is
    // written out; the rotation comes from the slerp below.
    const Transform inNodeFrame = Transform(target, keyed.mTrans) *
                                  scene->GetLocalTransform(node).RelativeTo(scene->GetGlobalTransform(node));

    // The share of the remaining turn made this frame: a damping of 12.5 and a frame of 0.016
    // seconds give 0.2, while 0.1 seconds give 1.25, which is cut to 1.
    float k = FrameTimer::GetFrameTime() * damping;
    // Written as a negated test so that a NaN also ends up as 1; a plain k > 1 would let it
    // through to the slerp.
    if (!(1.0f - k >= 0.0f))
        k = 1.0f;
    Quaternion rotation;
    Quaternion::Slerp(rotation, current, target, k);
    rotation.Normalize();

    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    WriteComputedResult(record, Transform(rotation, inNodeFrame.mTrans), false, contribution);
}

// ---- Descriptions ------------------------------------------------------------

void MetaClassBuilder<PathInfoKey>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    const ContainerMeta::MemberLayout layout[] = {
        {"mFocusAgentName", META_MEMBER_OFFSET(PathInfoKey, mFocusAgentName), 0, GetMetaClassDescription<Symbol>()},
        {"mFocusAgentBoneName", META_MEMBER_OFFSET(PathInfoKey, mFocusAgentBoneName), 0,
         GetMetaClassDescription<Symbol>()},
        {"mFocusAgentOffset", META_MEMBER_OFFSET(PathInfoKey, mFocusAgentOffset), 0,
         GetMetaClassDescription<Vector3>()},
        {"mfDampingFactor", META_MEMBER_OFFSET(PathInfoKey, mfDampingFactor), 0, GetMetaClassDescription<float>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 4);
}

const MetaObjectOperations* MetaClassBuilder<CompressedPathBlockingValue>::GetObjectOperations() {
    using Value = CompressedPathBlockingValue;
    return &MetaDetail::ConcreteCastOps<Value, &Value::GetMetaClassDescription, &Value::GetObjectPointer>::kTable;
}

void MetaClassBuilder<CompressedPathBlockingValue>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    // Offsets of bases and members are measured on a real object. The probe is never bound, so its
    // destructor has no callback to remove.
    const CompressedPathBlockingValue probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_KeyframedValue<Transform>",
         ContainerMeta::OffsetWithin(&probe, static_cast<const KeyframedValue<Transform>*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<KeyframedValue<Transform>>()},
        {"mCompressedPathInfoKeys", ContainerMeta::OffsetWithin(&probe, &probe.mCompressedPathInfoKeys), 0,
         GetMetaClassDescription<KeyframedValue<PathInfoKey>>()},
        {"mAgentName", ContainerMeta::OffsetWithin(&probe, &probe.mAgentName), 0, GetMetaClassDescription<Symbol>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 3);
}
