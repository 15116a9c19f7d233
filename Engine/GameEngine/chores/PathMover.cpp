#include "GameEngine/chores/PathMover.h"

#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/FrameTimer.h"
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
#include <cstddef>
#include <iterator>
#include <vector>

namespace {

// Every path mover, for the frame's pass.
std::vector<PathMover*>& Movers() {
    static std::vector<PathMover*> movers;
    return movers;
}

// Controllers of movers destroyed with their agents, each holding one
// reference: killed by the next pass, so that waiting scripts do not run
// while the agent is torn down.
std::vector<PlaybackController*>& Orphans() {
    static std::vector<PlaybackController*> orphans;
    return orphans;
}

Symbol AgentWalkBoxesKey() {
    static const Symbol key("Walk Animator - Walk Boxes");
    return key;
}

// The loaded walk boxes a set's key holds, else an empty handle.
Handle<WalkBoxes> LoadedWalkBoxes(PropertySet* set, Symbol key) {
    Handle<WalkBoxes> walkBoxes;
    if (set && set->GetKeyValue<Handle<WalkBoxes>>(key, walkBoxes) && walkBoxes.Get())
        return walkBoxes;
    return {};
}

} // namespace

PathMover::PathMover() { Movers().push_back(this); }

PathMover::~PathMover() {
    std::erase(Movers(), this);
    if (PlaybackController* const controller = mpController.Get()) {
        controller->RemoveCompletion(this);
        PtrModifyRefCount(controller, 1);
        Orphans().push_back(controller);
    }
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

void PathMover::UpdateAll() {
    std::vector<PlaybackController*> orphans;
    orphans.swap(Orphans());
    for (PlaybackController* const controller : orphans) {
        controller->Kill();
        PtrModifyRefCount(controller, -1);
    }
    // A move that ends may let its agent go, and its mover with it.
    const std::vector<PathMover*> movers = Movers();
    for (PathMover* const mover : movers) {
        if (std::find(Movers().begin(), Movers().end(), mover) != Movers().end())
            mover->Update();
    }
}

Agent* PathMover::GetAgent() const { return mpAgent.Get(); }

void PathMover::SetAgent(Agent* agent) { mpAgent = agent; }

Ptr<PlaybackController> PathMover::PathTo(const Vector3& destination) {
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
    const ::PathTo* const settings = ::PathTo::FindForAgent(agent);
    if (settings && !settings->mEnablePathing)
        return {};
    if (!FindPath(*boxes, agent->GetWorldPosition(), destination, 0.0f, *path, false))
        return {};
    if (settings)
        mMaxDistanceToTravel = settings->mMaxPathLength;
    const float distance = std::min(path->GetLength(), mMaxDistanceToTravel);
    if (!(distance > 0.0f))
        return {};
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return {};
    controller->SetName(agent->GetName() + kControllerSuffix);
    controller->SetPriority(WalkAnimator::GetWalkPriority());
    controller->SetLength(distance);
    mpPath = std::move(path);
    mDistanceAlongPath = 0.0f;
    mpController = controller;
    UpdateSpeed(*agent);
    controller->AddCompletion(this);
    // Walks from the next frame on, without the pass a Play skips.
    controller->SetActive(true);
    return controller;
}

void PathMover::SetPath(std::unique_ptr<WalkPath> path) {
    if (path) {
        mpPath = std::move(path);
        mDistanceAlongPath = 0.0f;
        return;
    }
    Agent* const agent = GetAgent();
    if (mpPath && agent && ::PathTo::FindForAgent(agent)) {
        if (PropertySet* const props = agent->GetAgentProperties()) {
            float traveled = 0.0f;
            props->GetKeyValue<float>(::PathTo::DistanceTraveledKey(), traveled);
            props->SetKeyValue<float>(::PathTo::DistanceTraveledKey(), traveled + mDistanceAlongPath);
        }
    }
    mpPath.reset();
    mDistanceAlongPath = 0.0f;
    if (const Ptr<PlaybackController> controller = std::move(mpController)) {
        controller->RemoveCompletion(this);
        controller->Kill();
    }
}

void PathMover::OnPlaybackFinished(PlaybackController* controller) {
    if (controller == mpController.Get())
        Update();
}

void PathMover::Update() {
    Agent* const agent = GetAgent();
    if (!mpPath || !mpController || !agent || !agent->GetNode())
        return;
    mDistanceAlongPath = mpController->GetTime();
    agent->GetNode()->SetWorldPosition(mpPath->GetPositionAtDistance(mDistanceAlongPath));
    TurnAlongPath(*agent);
    // Its end callbacks run while the end is still marked.
    const uint32_t flags = mpController->GetFlags();
    if ((flags & PlaybackController::kFlagEndReached) ||
        (!mpController->IsPlaying() && (flags & PlaybackController::kFlagFinished))) {
        SetPath(nullptr);
        return;
    }
    UpdateSpeed(*agent);
}

void PathMover::UpdateSpeed(Agent& agent) {
    mSpeed = kSpeedWithoutForward;
    if (WalkAnimator* const animator = WalkAnimator::Find(&agent)) {
        // The forward controller is taken over while it is sampled.
        animator->SetForwardOverride(true);
        Vector3 velocity;
        if (animator->SampleForwardAnimVelocity(velocity))
            mSpeed = velocity.z;
        animator->SetForwardOverride(false);
    }
    ApplyTimeScale();
}

void PathMover::TurnAlongPath(Agent& agent) {
    const Vector3 here = mpPath->GetPositionAtDistance(mDistanceAlongPath);
    Vector3 direction = mpPath->GetPositionAtDistance(mDistanceAlongPath + kFacingLookAhead) - here;
    if (!mbUseHeightForFacing)
        direction.y = 0.0f;
    direction.Normalize();
    // At the path's end the look-ahead finds no direction: keep the last one.
    if (direction.Length() > kFacingLookAhead)
        mTargetRotation.SetDirection(direction);
    const WalkAnimator* const animator = WalkAnimator::Find(&agent);
    const float dampen = animator ? animator->GetTurnDampen() : kDefaultTurnDampen;
    const float t = std::min(FrameTimer::GetFrameTime() * dampen, 1.0f);
    Node* const node = agent.GetNode();
    Quaternion rotation;
    Quaternion::Slerp(rotation, node->GetLocalTransform().mRot, mTargetRotation, t);
    node->SetLocalRotation(rotation);
}

bool PathMover::IsPathing() const { return mpController && mpController->IsPlaying(); }

float PathMover::GetDistanceRemaining() const {
    return mpPath ? mpPath->GetLength() - mDistanceAlongPath : 0.0f;
}

void PathMover::SetScale(float scale) {
    if (scale == 0.0f)
        return;
    mScale = scale;
    ApplyTimeScale();
}

void PathMover::ApplyTimeScale() {
    // The clock runs at the travel speed, never backwards.
    if (mpController)
        mpController->SetTimeScale(std::max(mSpeed * mScale, 0.0f));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void PathMover::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    const ContainerMeta::MemberLayout layout[] = {
        {"mbRun", META_MEMBER_OFFSET(PathMover, mbRun), 0, GetMetaClassDescription<bool>()},
        {"mScale", META_MEMBER_OFFSET(PathMover, mScale), 0, GetMetaClassDescription<float>()},
        {"mSpeed", META_MEMBER_OFFSET(PathMover, mSpeed), 0, GetMetaClassDescription<float>()},
        {"mDistanceAlongPath", META_MEMBER_OFFSET(PathMover, mDistanceAlongPath), 0, GetMetaClassDescription<float>()},
        {"mMaxDistanceToTravel", META_MEMBER_OFFSET(PathMover, mMaxDistanceToTravel), 0,
         GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
