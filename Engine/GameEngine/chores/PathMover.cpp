/*
 * Turns a target point into a walk: StartPath searches a path over the walk boxes and plays this
 * object as an animation through the agent's manager, then each Update works out a speed, advances
 * the distance and writes position and facing into the one animated value. Path, distance and walk
 * controller change together through SetPath, which StartPath, the end test in Update and outside
 * stops all use. SetAgent has to come before StartPath, which needs the agent's node and manager.
 * Destruction takes another route and leaves the kill to a later periodic pass.
 */
#include "GameEngine/chores/PathMover.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/scene/WalkBoxPathSearch.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

namespace {

Symbol AgentWalkBoxesKey() {
    static const Symbol key("Walk Animator - Walk Boxes");
    return key;
}

// The loaded walk boxes a set's key holds, else an empty handle.
Handle<WalkBoxes> LoadedWalkBoxes(PropertySet* set, Symbol key) {
    // A key that is present but whose handle yields no object counts as missing, so FindWalkBoxes
    // goes on to the scene's walk boxes.
    Handle<WalkBoxes> walkBoxes;
    if (set && set->GetKeyValue<Handle<WalkBoxes>>(key, walkBoxes) && walkBoxes.Get())
        return walkBoxes;
    return {};
}

// Walks of movers that went with their agents end at the next periodic
// pass, so that the scripts waiting on them do not run while the agent is
// torn down. Each controller is held once.
class AbandonedWalks final : public Periodic {
public:
    static void Add(PlaybackController* controller) {
        if (!gpPending)
            gpPending = new AbandonedWalks;
        if (!gpPending)
            return;
        // This reference keeps the controller alive once the dying mover's own is gone; Update
        // gives it back after the kill.
        PtrModifyRefCount(controller, 1);
        gpPending->mControllers.push_back(controller);
    }

    void Update() override {
        // The batch is detached before any kill. If a kill leads to another Add, that one starts a
        // new batch instead of growing the vector this loop is walking.
        if (gpPending == this)
            gpPending = nullptr;
        for (PlaybackController* const controller : mControllers) {
            controller->Kill();
            PtrModifyRefCount(controller, -1);
        }
        mControllers.clear();
        delete this;
    }

private:
    static inline AbandonedWalks* gpPending = nullptr;
    std::vector<PlaybackController*> mControllers;
};

} // namespace

PathMover::PathMover() {
    auto value = std::make_unique<SingleValue<Transform>>(Symbol("absoluteNode"), Transform());
    value->SetKind(AnimationValueInterfaceBase::eKindNodeTransform);
    value->SetFlagBits(AnimationValueInterfaceBase::kFlagAnimationValue);
    // The animation takes over the value; the pointer kept here is a plain view through which
    // ApplyPathPosition rewrites it.
    mpAbsoluteValue = static_cast<SingleValue<Transform>*>(AddAnimatedValue(std::move(value)));
}

PathMover::~PathMover() {
    KillVelocityController();
    mpPath.reset();
    if (AnimationManager* const manager = mpManager.Get())
        manager->RemoveAnimation(this);
    // Unlike EndWalk, this does not kill the controller on the spot, and the distance walked is
    // not recorded.
    if (const Ptr<PlaybackController> controller = std::move(mpController))
        AbandonedWalks::Add(controller.Get());
}

PathMover* PathMover::Find(const Agent* agent) { return FindAgentObject<PathMover>(agent); }

PathMover* PathMover::GetOrCreate(Agent& agent) { return GetOrCreateAgentObject<PathMover>(agent); }

Handle<WalkBoxes> PathMover::FindWalkBoxes(Agent& agent) {
    if (Handle<WalkBoxes> own = LoadedWalkBoxes(agent.GetAgentProperties(), AgentWalkBoxesKey()); own.Get())
        return own;
    Scene* const scene = agent.GetScene();
    Handle<WalkBoxes> walkBoxes;
    if (scene)
        walkBoxes = scene->GetWalkBoxes();
    return walkBoxes;
}

Agent* PathMover::GetAgent() const { return mpAgent.Get(); }

void PathMover::SetAgent(Agent* agent) {
    if (agent == mpAgent.Get())
        return;
    mpAgent = agent;
    mpManager = agent ? AnimationManager::GetOrCreate(*agent) : nullptr;
}

Ptr<PlaybackController> PathMover::StartPath(const Vector3& target) {
    // Read first, because the next line empties mpPath. That line also means a start that fails
    // further down has still ended the previous walk.
    const bool bWasWalking = mpPath != nullptr;
    SetPath(nullptr);
    Agent* const agent = GetAgent();
    if (!agent || !agent->GetNode())
        return {};
    const Handle<WalkBoxes> walkBoxes = FindWalkBoxes(*agent);
    WalkBoxes* const boxes = walkBoxes.Get();
    if (!boxes)
        return {};
    auto path = std::make_unique<WalkPath>();
    path->SetWalkBoxes(walkBoxes);
    if (const ::PathTo* const settings = ::PathTo::FindForAgent(agent)) {
        // Taken over even when pathing turns out to be switched off. Without settings the limit
        // from before stays in force.
        mMaxDistanceToTravel = settings->mMaxPathLength;
        if (!settings->mEnablePathing)
            return {};
    }
    // Written as a negated comparison so that a NaN length is refused along with a length of 0.
    if (!FindPath(*boxes, agent->GetWorldPosition(), target, 0.0f, *path, false) || !(path->GetLength() > 0.0f))
        return {};
    AnimationManager* const manager = mpManager.Get();
    Ptr<PlaybackController> controller = manager ? PlaybackController::Create() : Ptr<PlaybackController>();
    if (!controller)
        return {};
    controller->SetName(Symbol(agent->GetName() + kControllerSuffix));
    controller->SetScene(agent->GetScene());
    controller->AddFlags(PlaybackController::kFlagDrift);
    controller->SetPriority(WalkAnimator::GetWalkPriority());
    // Stored only after SetPath(nullptr) above, which would have killed it. The SetPath below
    // finds no old path and so leaves this controller running.
    mpController = controller;
    manager->ApplyAnimation(controller, this, AnimationManager::kPartsAll);
    SetPath(std::move(path));
    ApplyPathPosition();
    // The length does not measure the walk: the controller loops until EndWalk kills it, while
    // Update alone tracks the distance.
    controller->SetLength(1.0f);
    controller->SetLooping(true);
    controller->Play();
    // A walk that replaces another goes on this frame, without a pause.
    if (bWasWalking)
        Update();
    return controller;
}

void PathMover::SetPath(std::unique_ptr<WalkPath> path) {
    if (mpPath) {
        Agent* const agent = GetAgent();
        const ::PathTo* const settings = ::PathTo::FindForAgent(agent);
        PropertySet* const properties = settings ? agent->GetAgentProperties() : nullptr;
        // The running total grows by this walk: 10 recorded and 4 walked gives 14. It has to
        // happen before the distance is reset below.
        if (properties && mDistanceAlongPath > 0.0f)
            properties->SetKeyValue<float>(::PathTo::DistanceTraveledKey(),
                                           settings->mDistanceTraveled + mDistanceAlongPath);
        // The path goes before the controller stops, so anything that re-enters here from the stop
        // finds no path and cannot record the same distance twice.
        mpPath.reset();
        if (mpController)
            mpController->Stop();
    }
    mpPath = std::move(path);
    if (mpPath)
        mDistanceAlongPath = 0.0f;
    else
        EndWalk();
}

// Also runs when there was no path, so it copes with a missing manager or controller.
void PathMover::EndWalk() {
    if (AnimationManager* const manager = mpManager.Get())
        manager->RemoveAnimation(this);
    if (const Ptr<PlaybackController> controller = std::move(mpController))
        controller->Kill();
}

float PathMover::GetSceneStep() const {
    const Agent* const agent = GetAgent();
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    return FrameTimer::GetFrameTime() * (scene ? scene->GetTimeScale() : 1.0f);
}

void PathMover::Update() {
    const float dt = GetSceneStep();
    Agent* const agent = GetAgent();
    if (!mpPath || !agent)
        return;
    // Tested before the step, so the walk ends one Update after the end is reached. With length 3,
    // distance 2.99 and a step of 0.02, this frame clamps 3.01 to 3 and places the agent there;
    // the next one ends the walk.
    if (mDistanceAlongPath >= mpPath->GetLength() || mDistanceAlongPath >= mMaxDistanceToTravel) {
        SetPath(nullptr);
        return;
    }
    UpdateSpeed(*agent, dt);
    // Not past the path's end either, so that the distance walked is the
    // distance recorded.
    const float end = std::min(mpPath->GetLength(), mMaxDistanceToTravel);
    // A negative speed or scale moves the agent back, but no further than the path's start. The
    // inner max keeps the upper bound from dropping below 0, as std::clamp requires.
    mDistanceAlongPath = std::clamp(mDistanceAlongPath + dt * mSpeed * mScale, 0.0f, std::max(end, 0.0f));
    ApplyPathPosition();
}

void PathMover::UpdateSpeed(Agent& agent, float dt) {
    WalkAnimator* const animator = WalkAnimator::Find(&agent);
    FollowForwardController(animator ? animator->GetForwardController() : nullptr);
    PlaybackController* const clock = mpForwardVelocityController.Get();
    mSpeed = kSpeedWithoutForward;
    if (!clock)
        return;
    // A clock exists only while a forward controller does, and that came from the animator, so
    // animator is not null from here on.
    clock->SetTime(clock->GetTime() + dt);
    animator->SetExternalForwardControl(true);
    Vector3 velocity;
    if (animator->SampleForwardAnimVelocity(clock->GetTime(), velocity)) {
        // The step already carries the scene's time scale.
        const float timeScale = mpController ? mpController->GetTimeScale() : 1.0f;
        // With a time scale of 1 and a z velocity of 1.5 the speed is 1.5; a step of 0.02 at
        // mScale 2 then covers 0.06. If sampling fails, the speed stays kSpeedWithoutForward.
        mSpeed = timeScale * velocity.z;
    }
    animator->SetExternalForwardControl(false);
}

void PathMover::FollowForwardController(PlaybackController* forward) {
    if (forward == mpForwardSource.Get())
        return;
    KillVelocityController();
    // Has to follow the kill, which clears mpForwardSource. The other way round, the source would
    // never match and each frame would start a new clock at its beginning.
    mpForwardSource = forward;
    Agent* const agent = GetAgent();
    if (!forward || !agent)
        return;
    const Ptr<PlaybackController> clock = PlaybackController::Create();
    if (!clock)
        return;
    clock->SetName(Symbol(agent->GetName() + kVelocityControllerSuffix));
    clock->SetLooping(true);
    clock->SetLength(forward->GetLength());
    // Paused: the steps of the walk alone move its time, once a frame.
    clock->Pause();
    clock->SetScene(agent->GetScene());
    mpForwardVelocityController = clock;
}

void PathMover::KillVelocityController() {
    if (const Ptr<PlaybackController> clock = std::move(mpForwardVelocityController))
        clock->Kill();
    // Forgetting the source makes the next FollowForwardController build a clock even for the same
    // forward controller.
    mpForwardSource = nullptr;
}

void PathMover::ApplyPathPosition() {
    Agent* const agent = GetAgent();
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!mpPath || !node)
        return;
    const Vector3 here = mpPath->GetPositionAtDistance(mDistanceAlongPath);
    Vector3 direction = mpPath->GetPositionAtDistance(mDistanceAlongPath + kFacingLookAhead) - here;
    if (!mbUseHeightForFacing)
        direction.y = 0.0f;
    direction.Normalize();
    // At the path's end the look-ahead finds no direction: the last one stays.
    if (direction.Length() > kFacingLookAhead)
        mTargetRotation.SetDirection(direction);
    const WalkAnimator* const animator = WalkAnimator::Find(agent);
    const float dampen = animator ? animator->GetTurnDampen() : kDefaultTurnDampen;
    // The share of the remaining turn made this frame, from unscaled frame time. At 0.02 s and a
    // dampen of 12.5 it is 0.25, so 90 degrees shrink to 67.5; at 0.1 s the product 1.25 is capped
    // at 1 and the turn completes.
    const float t = std::min(FrameTimer::GetFrameTime() * dampen, 1.0f);
    Transform placed;
    Quaternion::Slerp(placed.mRot, node->GetLocalTransform().mRot, mTargetRotation, t);
    placed.mTrans = here;
    mpAbsoluteValue->SetValue(placed);
}

const Transform& PathMover::GetAbsoluteNode() const { return mpAbsoluteValue->GetValue(); }

bool PathMover::IsPathing() const {
    // Goes by the controller, not by mpPath.
    return mpController && mpController->IsEffectivelyActive();
}

float PathMover::GetDistanceRemaining() const {
    // Measured to the path's end, even where mMaxDistanceToTravel stops the walk earlier: length
    // 10 with a limit of 4 still reads 6 at the limit.
    return mpPath ? mpPath->GetLength() - mDistanceAlongPath : 0.0f;
}

void PathMover::SetScale(float scale) {
    // At a scale of 0 the distance would stand still, the end test in Update might never pass and
    // scripts waiting on the walk would not go on.
    if (scale != 0.0f)
        mScale = scale;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The static_assert ties the array size to the table, so a new entry needs both changed.
// mbUseHeightForFacing is not described. The warning is switched off around this because offsetof
// is only conditionally supported for a class with bases and virtual functions.
void PathMover::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    const ContainerMeta::MemberLayout layout[] = {
        {"mbRun", META_MEMBER_OFFSET(PathMover, mbRun), 0, ::GetMetaClassDescription<bool>()},
        {"mScale", META_MEMBER_OFFSET(PathMover, mScale), 0, ::GetMetaClassDescription<float>()},
        {"mSpeed", META_MEMBER_OFFSET(PathMover, mSpeed), 0, ::GetMetaClassDescription<float>()},
        {"mDistanceAlongPath", META_MEMBER_OFFSET(PathMover, mDistanceAlongPath), 0, ::GetMetaClassDescription<float>()},
        {"mMaxDistanceToTravel", META_MEMBER_OFFSET(PathMover, mMaxDistanceToTravel), 0,
         ::GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
