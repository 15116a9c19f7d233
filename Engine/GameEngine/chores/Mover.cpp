/*
 * Drives the local transform of agents' scene nodes from animation values. AddValue sorts
 * transform values into three mixers: relative, absolute and absolute overlay. Each step, Advance
 * adds the relative mixer's velocity to a base kept between steps, blends the absolute values into
 * that base, lays the overlay on top and writes the result to the node. Movers sit in one global
 * list that UpdateAll walks. Tracked controllers report their stop to the mover, which then drops
 * their values.
 */
#include "GameEngine/chores/Mover.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>

namespace {

LinkedList<Mover, 0> gMovers;

const Symbol& AbsoluteNode() {
    static const Symbol name("absoluteNode");
    return name;
}
const Symbol& RelativeNode() {
    static const Symbol name("relativeNode");
    return name;
}
const Symbol& PathDistanceNode() {
    static const Symbol name("pathDistanceNode");
    return name;
}

// Values flagged so go to the overlay stage.
constexpr uint32_t kFlagOverlay = 0x100000;

// The mover's equality: exact rotations, positions within 1e-4.
bool SamePlacement(const Transform& a, const Transform& b) {
    return a.mRot.x == b.mRot.x && a.mRot.y == b.mRot.y && a.mRot.z == b.mRot.z && a.mRot.w == b.mRot.w &&
           (a.mTrans - b.mTrans).LengthSquared() < 1e-8f;
}

// The base moved towards a mixer's value by its contributions (blended),
// then its additive part on top (result). A missing mixer leaves the base.
struct MoverStage {
    Transform mBlended;
    Transform mResult;
};

// Contributions are clamped to 1, while the additive part is added whatever they are, its
// translation turned by the blended rotation. With base x 0, value x 10, contribution 0.25, an
// additive x of 1 and no rotation, blended x is 2.5 and result x is 3.5.
MoverStage Evaluate(AnimationMixer<Transform>* mixer, const Transform& base) {
    if (!mixer)
        return {base, base};
    ComputedValue<Transform> mixed;
    mixer->ComputeValue(&mixed, nullptr, 0.0f, nullptr);
    MoverStage stage{base, base};
    Transform& blended = stage.mBlended;
    if (mixed.mPosContribution > 0.0f)
        blended.mTrans = base.mTrans + (mixed.mValue.mTrans - base.mTrans) * std::min(mixed.mPosContribution, 1.0f);
    if (mixed.mRotContribution > 0.0f) {
        // A blend of several rotations is a weighted sum.
        Quaternion target = mixed.mValue.mRot;
        target.Normalize();
        base.mRot.SlerpTo(target, std::min(mixed.mRotContribution, 1.0f), blended.mRot);
    }
    stage.mResult.mTrans = blended.mTrans + blended.mRot.Rotate(mixed.mAdditiveValue.mTrans);
    stage.mResult.mRot = blended.mRot * mixed.mAdditiveValue.mRot;
    return stage;
}

} // namespace

Mover::Mover() { gMovers.PushBack(this); }

// Controllers go first: that takes their values out of the mixers before these are deleted and
// unregisters the stop callbacks, which would otherwise reach a destroyed mover.
Mover::~Mover() {
    RemoveAllControllers();
    delete mpAbsoluteMixer;
    delete mpAbsoluteOverlayMixer;
    delete mpRelativeMixer;
    gMovers.Remove(this);
}

Mover* Mover::Find(const Agent* agent) { return FindAgentObject<Mover>(agent); }

Mover* Mover::GetOrCreate(Agent& agent) { return GetOrCreateAgentObject<Mover>(agent); }

void Mover::UpdateAll() {
    for (Mover* mover : gMovers)
        mover->Update();
}

// The base and the last written placement stay as they were; the next Advance takes over the new
// node's placement if it differs from the last written one. Whether the agent is a camera is
// looked up only here.
void Mover::SetAgent(Agent* agent) {
    mpAgent = agent;
    mbCamera = agent && Camera::FindForAgent(agent) != nullptr;
    mFlags |= kFlagDirty;
}

void Mover::SetEnabled(bool bEnabled) {
    if (bEnabled)
        mFlags &= ~kFlagDisabled;
    else
        mFlags |= kFlagDisabled;
}

// Fills the member passed by reference on first use; the flags count only then and are ignored for
// an existing mixer.
AnimationMixer<Transform>* Mover::EnsureMixer(AnimationMixer<Transform>*& mixer, uint32_t flags) {
    if (!mixer) {
        mixer = new AnimationMixer<Transform>();
        if (mixer)
            mixer->SetFlagBits(flags);
    }
    return mixer;
}

// The controller's flag outranks the value's name: an absoluteNode value on such a controller
// still goes to the relative mixer. Values with other names join no mixer. The answer is true even
// for what is refused, and the controller is not tracked here; TrackController does that.
bool Mover::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!controller || !value || value->GetValueType() != GetMetaClassDescription<Transform>())
        return true;
    const Symbol name = value->GetName();
    const bool bRelativeController = (controller->GetFlags() & PlaybackController::kFlagAbsoluteNodeDelta) != 0;
    AnimationMixer<Transform>* mixer = nullptr;
    if (name == RelativeNode() || bRelativeController)
        mixer = EnsureMixer(mpRelativeMixer, AnimationMixerBase::kFlagSkipPaused);
    else if (name == AbsoluteNode() || name == PathDistanceNode())
        mixer = value->TestFlags(kFlagOverlay) ? EnsureMixer(mpAbsoluteOverlayMixer, 0) : EnsureMixer(mpAbsoluteMixer, 0);
    if (mixer)
        mixer->AddValue(controller, value, nullptr, nullptr);
    mFlags |= kFlagDirty;
    return true;
}

void Mover::RemoveValue(const AnimationValueInterfaceBase* value) {
    for (AnimationMixer<Transform>* mixer : {mpAbsoluteMixer, mpAbsoluteOverlayMixer, mpRelativeMixer}) {
        if (mixer)
            mixer->RemoveValue(value);
    }
    mFlags |= kFlagDirty;
}

bool Mover::HoldsController(const PlaybackController* controller) const {
    return std::any_of(mControllers.begin(), mControllers.end(),
                       [controller](const Ptr<PlaybackController>& held) { return held.Get() == controller; });
}

bool Mover::TrackController(PlaybackController* controller) {
    // One entry per controller keeps the stop callback registered once, matching the single
    // removal in RemoveController.
    if (controller && !HoldsController(controller)) {
        controller->AddStopCallback(this);
        mControllers.emplace_back(controller);
    }
    mFlags |= kFlagDirty;
    return true;
}

void Mover::RemoveController(PlaybackController* controller) {
    for (AnimationMixer<Transform>* mixer : {mpAbsoluteMixer, mpAbsoluteOverlayMixer, mpRelativeMixer}) {
        if (mixer)
            mixer->RemoveValues(controller);
    }
    const auto held = std::find_if(mControllers.begin(), mControllers.end(),
                                   [controller](const Ptr<PlaybackController>& c) { return c.Get() == controller; });
    if (held != mControllers.end()) {
        // The set's reference may be the last: let go of it after the callback.
        const Ptr<PlaybackController> keep = *held;
        mControllers.erase(held);
        controller->RemoveStopCallback(this);
    }
    mFlags |= kFlagDirty;
}

void Mover::RemoveAllControllers() {
    while (!mControllers.empty()) {
        // Held by a copy, because RemoveController erases the entry it came from.
        const Ptr<PlaybackController> first = mControllers.front();
        RemoveController(first.Get());
    }
    mFlags |= kFlagDirty;
}

void Mover::OnPlaybackStopped(PlaybackController* controller) { RemoveController(controller); }

void Mover::Update() {
    const Agent* const agent = mpAgent.Get();
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    Advance(FrameTimer::GetFrameTime() * (scene ? scene->GetTimeScale() : 1.0f));
}

void Mover::Advance(float timeStep) {
    // Tested before the dirty flag is cleared, so changes made while disabled still take effect
    // once enabled.
    if (mFlags & kFlagDisabled)
        return;
    if (timeStep == 0.0f && !(mFlags & kFlagDirty))
        return;
    mFlags &= ~kFlagDirty;
    const Agent* const agent = mpAgent.Get();
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;

    if (mpRelativeMixer) {
        // A velocity in the agent's own frame, in units per second.
        const Vector3 velocity = Evaluate(mpRelativeMixer, Transform()).mResult.mTrans;
        // This runs before the check for an outside move, so on a step where the node was moved by
        // others this displacement is dropped.
        mBase.mTrans += node->GetGlobalTransform().mRot.Rotate(velocity) * timeStep;
    }
    // Someone else moved the node: continue from there.
    if (!SamePlacement(node->GetLocalTransform(), mLastWritten))
        mBase = node->GetLocalTransform();

    // Since the base persists, a partial contribution closes in step by step: at 0.25 towards x 10
    // from 0, the base reaches 2.5, then 4.375.
    const MoverStage absolute = Evaluate(mpAbsoluteMixer, mBase);
    mAbsolute = absolute.mBlended;
    // The additive part persists into later steps.
    mBase = absolute.mResult;

    // The overlay result never enters the base, so it does not build up over steps.
    const Transform final = Evaluate(mpAbsoluteOverlayMixer, mBase).mResult;
    if (!SamePlacement(final, node->GetLocalTransform()))
        node->SetLocalTransform(final);
    mLastWritten = final;
}
