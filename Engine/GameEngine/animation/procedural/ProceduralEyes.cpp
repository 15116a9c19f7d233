/*
 * Rotates one joint of an agent so that it faces the camera of the top scene, within yaw and pitch
 * limits. The animation owns three values that all ask it for the same rotation and differ only in
 * how strongly they contribute. Starting it on an agent records the agent, names the joint from
 * the preferences and then instances the values like those of a plain animation. At each
 * evaluation a value calls back into its owner, which finds the joint by the second value's name
 * and measures the direction to the camera.
 */
#include "GameEngine/animation/procedural/ProceduralEyes.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Lengths whose square is below this count as 1.
constexpr float kTinySquare = 1e-20f;

// Keeps the divisions in ComputeEyeRotation away from zero: a target at the joint itself gives
// length 1 and so a pitch of 0.
float LengthOrOne(float square) { return square - kTinySquare >= 0.0f ? std::sqrt(square) : 1.0f; }

// Rounding may put a cosine or sine just outside [-1, 1].
float ClampUnit(float value) { return std::clamp(value, -1.0f, 1.0f); }

// The world position of the top scene's camera agent; the origin without one.
Vector3 CameraPosition() {
    // Any missing link from scene to node makes the world origin the target. The node's global
    // transform is brought up to date before it is read.
    const Ptr<Scene> top = Scene::GetTopScene();
    Camera* const camera = top ? top->GetCamera() : nullptr;
    Agent* const agent = camera ? camera->GetAgent().Get() : nullptr;
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return Vector3();
    node->UpdateGlobalTransform();
    return node->GetGlobalTransform().mTrans;
}

} // namespace

Procedural_Eyes_Value::Procedural_Eyes_Value() {
    SetKind(eKindSkeletonBone);
    SetFlagBits(kFlagNoCollectName);
}

void Procedural_Eyes_Value::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    if (!out)
        return;
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    // No contribution pointer counts as full contribution.
    const float c = contribution ? *contribution : 1.0f;
    // With no owner or no joint the default rotation is used, and it still contributes with the
    // weight below.
    record.mValue.mRot = mpOwner ? mpOwner->ComputeEyeRotation() : Quaternion();
    if (const SklNodeData* const joint = mpOwner ? mpOwner->FindEyeJoint() : nullptr)
        record.mValue.mTrans = joint->mRestTransform.mTrans;
    // The ramp reaches full weight at a contribution of 0.1. At 0.05 the weight is 0.5 and the
    // rotation contributes 0.025; from 0.1 upward it contributes just c. The position contributes
    // nothing, so only the joint's rotation is affected.
    const float weight = mbRamped ? std::min(10.0f * c, 1.0f) : mFixedWeight;
    record.mPosContribution = 0.0f;
    record.mRotContribution = weight * c;
}

MetaClassDescription* Procedural_Eyes_Value::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Procedural_Eyes_Value>();
}

ProceduralEyes::ProceduralEyes() {
    mLength = 1.0f;
    MakeValues(nullptr);
}

// The base is default-constructed and its fields are copied by hand, so the copy starts without
// values and MakeValues gives it its own three, each pointing back to the copy.
ProceduralEyes::ProceduralEyes(const ProceduralEyes& source)
    : Animation(), mAgent(source.mAgent), mThirdValueWeight(source.mThirdValueWeight), mYawLimit(source.mYawLimit),
      mPitchUpLimit(source.mPitchUpLimit), mPitchDownLimit(source.mPitchDownLimit) {
    mVersion = source.mVersion;
    mFlags = source.mFlags;
    mName = source.mName;
    mLength = source.mLength;
    mAdditiveMask = source.mAdditiveMask;
    MakeValues(&source);
}

ProceduralEyes::~ProceduralEyes() {
    // The animation part destroys the values.
    mpFirstValue = mpSecondValue = mpThirdValue = nullptr;
}

void ProceduralEyes::MakeValues(const ProceduralEyes* source) {
    // The order is fixed: HasValues compares these members with the animation's values by index.
    Procedural_Eyes_Value** const slots[] = {&mpFirstValue, &mpSecondValue, &mpThirdValue};
    // A source whose values were cleared gives fresh ones.
    const bool bCopy = source && source->HasValues();
    const Procedural_Eyes_Value* const models[] = {bCopy ? source->mpFirstValue : nullptr,
                                                   bCopy ? source->mpSecondValue : nullptr,
                                                   bCopy ? source->mpThirdValue : nullptr};
    for (size_t i = 0; i < std::size(slots); ++i) {
        std::unique_ptr<Procedural_Eyes_Value> value(models[i] ? new Procedural_Eyes_Value(*models[i])
                                                               : new Procedural_Eyes_Value());
        if (!value)
            continue;
        // Fresh values only: the first two follow the ramp, the third uses its fixed weight. A
        // copied value keeps the source's setting.
        if (!models[i])
            value->mbRamped = i != 2;
        // A copied value still points at the source's owner, so this must be set in both cases.
        value->mpOwner = this;
        // The animation takes ownership in the call below, so the plain pointer is taken first and
        // kept only if the value was accepted.
        Procedural_Eyes_Value* const held = value.get();
        if (AddAnimatedValue(std::move(value)))
            *slots[i] = held;
    }
}

bool ProceduralEyes::HasValues() const {
    // The members do not own the values, so they are only compared here, not followed; they may be
    // used once this holds. The last test rules out a match of null with null.
    return GetValueCount() == 3 && GetValue(0) == mpFirstValue && GetValue(1) == mpSecondValue &&
           GetValue(2) == mpThirdValue && mpSecondValue;
}

SklNodeData* ProceduralEyes::FindEyeJoint() const {
    Agent* const agent = mAgent.Get();
    // HasValues is checked before the lookup because the next line reads the second value's name.
    SkeletonInstance* const skeleton = agent && HasValues() ? SkeletonInstance::Find(agent) : nullptr;
    return skeleton ? skeleton->FindNodeEntry(mpSecondValue->GetName()) : nullptr;
}

Quaternion ProceduralEyes::ComputeEyeRotation() {
    SklNodeData* const joint = FindEyeJoint();
    if (!joint)
        return Quaternion();
    const Vector3 target = CameraPosition();

    // The direction in the joint's neutral frame.
    const Ptr<Node> node(&joint->mNode);
    // The joint's own rotation is taken out while measuring; otherwise the eye's previous turn
    // would feed into the next result. The parent's rotation stays in, so the angles are relative
    // to the head pose above the joint.
    const Quaternion held = node->GetLocalTransform().mRot;
    node->SetLocalRotation(Quaternion());
    node->UpdateGlobalTransform();
    const Transform& neutral = node->GetGlobalTransform();
    // Must be computed before the held rotation is put back, since `neutral` refers to the node's
    // own transform.
    const Vector3 d = neutral.mRot.Conjugate().Rotate(target - neutral.mTrans);
    node->SetLocalRotation(held);

    // Yaw is measured in the x-z plane with +z straight ahead. The arc cosine gives only 0 to pi,
    // so the limit is applied first and the side comes from the sign of x. For d = (-1, 0, 1) the
    // angle is about 0.785 radians; a limit of 0.5 turns that into -0.5.
    const float h = LengthOrOne(d.x * d.x + d.z * d.z);
    const float c = ClampUnit(d.z / h);
    float yaw = 0.0f;
    if (c < 1.0f) {
        yaw = std::acos(c);
        if (yaw - mYawLimit >= 0.0f)
            yaw = mYawLimit;
        if (d.x < 0.0f)
            yaw = -yaw;
    }
    const float l = LengthOrOne(d.x * d.x + d.y * d.y + d.z * d.z);
    // The limits are radians, and the downward one is stored as a positive amount: a pitch of -0.6
    // with a down limit of 0.4 becomes -0.4.
    float pitch = std::asin(ClampUnit(d.y / l));
    if (pitch + mPitchDownLimit < 0.0f)
        pitch = -mPitchDownLimit;
    if (pitch - mPitchUpLimit >= 0.0f)
        pitch = mPitchUpLimit;

    Quaternion rotation;
    // Pitch is counted upward here, and its sign is turned for the x angle.
    rotation.SetEuler(-pitch, yaw, 0.0f);
    return rotation;
}

MetaClassDescription* ProceduralEyes::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ProceduralEyes>();
}

int32_t ProceduralEyes::AddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Succeed;
    auto& eyes = *static_cast<ProceduralEyes*>(object);
    const auto& start = *static_cast<const AnimationInstancing*>(record);
    // Holds the controller until the values have been instanced.
    const Ptr<PlaybackController> controller(start.mpController);
    eyes.mAgent = start.mpTarget ? start.mpTarget->GetInstancingAgent() : nullptr;
    if (!eyes.HasValues())
        return eMetaOp_Succeed;
    // Only the third value reads its fixed weight, so the setting is passed on at each start and a
    // change takes effect at the next one.
    eyes.mpThirdValue->mFixedWeight = eyes.mThirdValueWeight;
    String joint;
    PropertySet* const preferences = GetPreferences();
    // All three values get the same joint name, which FindEyeJoint relies on. Without the
    // preference they keep the names they had.
    if (preferences && preferences->GetKeyValue(Symbol(kHostNodeKey), joint)) {
        for (Procedural_Eyes_Value* const value : {eyes.mpFirstValue, eyes.mpSecondValue, eyes.mpThirdValue})
            value->SetName(Symbol(joint));
    }
    InstanceAnimation(eyes, start);
    return eMetaOp_Succeed;
}

namespace {

// An "eyes" file carries no data, the values store nothing, and binding
// the eyes to a chore resource adds no control values.
int32_t Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaClassBuilder<Procedural_Eyes_Value>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaOperationDescription serialize{};
    ContainerMeta::SetMember(base, "Baseclass_AnimatedValueInterface<Transform>", 0, MemberFlag_BaseClass,
                             ::GetMetaClassDescription<AnimatedValueInterface<Transform>>());
    description.AddMember(&base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Succeed);
}

const MetaObjectOperations* MetaClassBuilder<Procedural_Eyes_Value>::GetObjectOperations() {
    // The standard operation table with its concrete cast replaced by the one for animated values.
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<Procedural_Eyes_Value>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}

void MetaClassBuilder<ProceduralEyes>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    // Static, as the description is handed their addresses and is used after this function
    // returns.
    static MetaOperationDescription serialize{}, setup{}, length{}, start{};
    description.mpExt = ProceduralEyes::kExtension;
    ContainerMeta::SetMember(base, "Baseclass_Animation", 0, MemberFlag_BaseClass,
                             ::GetMetaClassDescription<Animation>());
    description.AddMember(&base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Succeed);
    ContainerMeta::Install(description, setup, eMetaOpChorePlayback, &Succeed);
    // Length queries go to the plain animation's answer, while a start goes to AddToChoreInst,
    // which sets the agent and joint before instancing.
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &Animation::GetLength);
    ContainerMeta::Install(description, start, eMetaOpChoreValue, &ProceduralEyes::AddToChoreInst);
}

const MetaObjectOperations* MetaClassBuilder<ProceduralEyes>::GetObjectOperations() {
    using E = ProceduralEyes;
    return &MetaDetail::ConcreteCastOps<E, &E::GetMetaClassDescription, &E::GetObjectPointer>::kTable;
}
