#include "GameEngine/scene/PhysicsMovement.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace Physics {

namespace {

std::vector<Ptr<Agent>>& MovingList() {
    static std::vector<Ptr<Agent>> agents;
    return agents;
}

State* FindState(const Agent* agent) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<State>() : nullptr;
}

// Deletes the agent's state, which takes the agent off the moving list.
void RemoveState(Agent& agent) {
    if (Node* const node = agent.GetNode())
        node->RemoveObjData(Symbol(), GetMetaClassDescription<State>());
}

void CallDoneMoving(const String& agentName) {
    String name = agentName;
    GetDoneMovingCallbacks().Call(&name, GetMetaClassDescription<String>());
}

// The agent's entry in the moving list, or the list's end.
std::vector<Ptr<Agent>>::iterator FindMoving(const Agent* agent) {
    std::vector<Ptr<Agent>>& moving = MovingList();
    return std::find_if(moving.begin(), moving.end(), [&](const Ptr<Agent>& entry) { return entry.Get() == agent; });
}

bool IsOnMovingList(const Agent* agent) { return FindMoving(agent) != MovingList().end(); }

Vector3 LocalPosition(const Agent& agent) { return agent.GetNode()->GetLocalTransform().mTrans; }

// The position after `seconds` of a segment.
Vector3 Along(const Vector3& origin, const Vector3& velocity, const Vector3& acceleration, float seconds) {
    return origin + velocity * seconds + acceleration * (0.5f * seconds * seconds);
}

} // namespace

float GroundImpactTime(float height, float verticalVelocity, float verticalAcceleration) {
    // Without acceleration the height changes linearly (the general roots
    // would divide by zero).
    if (verticalAcceleration == 0.0f) {
        if (verticalVelocity == 0.0f)
            return -1.0f;
        const float t = -height / verticalVelocity;
        return t > kImpactTolerance ? t : -1.0f;
    }
    const float discriminant = verticalVelocity * verticalVelocity - 2.0f * verticalAcceleration * height;
    if (discriminant < 0.0f)
        return -1.0f;
    const float root = std::sqrt(discriminant);
    const float roots[2] = {(root - verticalVelocity) / verticalAcceleration,
                            (-verticalVelocity - root) / verticalAcceleration};
    float best = -1.0f;
    for (const float t : roots)
        if (t > kImpactTolerance && (best < 0.0f || t < best))
            best = t;
    return best;
}

bool StartByTime(const Ptr<Agent>& agent, const Vector3& target, float time, const Course& course) {
    if (!agent || !agent->GetNode() || !(time > 0.0f))
        return false;
    const Vector3 start = LocalPosition(*agent);
    if ((target - start).LengthSquared() < kSameSpotSquared) {
        Stop(agent.Get(), false);
        return false;
    }
    Vector3 velocity = (target - start) * (1.0f / time);
    Vector3 acceleration;
    if (course.mbUseGravity) {
        acceleration = Vector3(0.0f, kGravity, 0.0f);
        velocity.y = (target.y - start.y) / time - 0.5f * kGravity * time;
    }
    return State::Launch(*agent, velocity, acceleration, time, course, &target);
}

bool StartBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed, const Course& course) {
    if (!agent || !agent->GetNode() || !(speed > 0.0f))
        return false;
    const float distance = (target - LocalPosition(*agent)).Length();
    if (!(distance > 0.0f))
        return false;
    return StartByTime(agent, target, distance / speed, course);
}

bool Start(const Ptr<Agent>& agent, const Vector3& velocity, const Vector3& acceleration, float time,
           const Course& course) {
    if (!agent || !agent->GetNode())
        return false;
    return State::Launch(*agent, velocity, acceleration, course.mStopMode == eStopAfterTime ? time : 0.0f, course,
                         nullptr);
}

void Stop(Agent* agent, bool bCallCallbacks) {
    if (!agent || !IsOnMovingList(agent))
        return;
    if (State* const state = FindState(agent)) {
        const WeakPtr<State> alive(state);
        // Done before its callbacks: a stop they make does not finish it again.
        if (bCallCallbacks && state->MarkDone())
            CallDoneMoving(agent->GetName());
        // A callback may have ended this movement, started another or
        // destroyed the agent; only this movement's state goes.
        if (alive.Get())
            RemoveState(*agent);
        return;
    }
    MovingList().erase(FindMoving(agent));
}

void StopAll(bool bCallCallbacks) {
    if (bCallCallbacks) {
        // Names first: the callbacks may change the list.
        std::vector<std::pair<WeakPtr<State>, String>> finishing;
        const std::vector<Ptr<Agent>>& moving = MovingList();
        for (auto entry = moving.rbegin(); entry != moving.rend(); ++entry) {
            State* const state = FindState(entry->Get());
            if (state && !state->IsDone())
                finishing.emplace_back(WeakPtr<State>(state), (*entry)->GetName());
        }
        // Each is done before its callbacks, which may stop again; one that
        // an earlier callback stopped or finished is skipped.
        for (const auto& [state, name] : finishing)
            if (State* const alive = state.Get(); alive && alive->MarkDone())
                CallDoneMoving(name);
    }
    std::vector<Ptr<Agent>>& moving = MovingList();
    while (!moving.empty()) {
        Agent* const agent = moving.back().Get();
        if (FindState(agent))
            RemoveState(*agent);
        else
            moving.pop_back();
    }
}

Vector3 GetPosition(const Agent* agent) {
    const State* const state = FindState(agent);
    return state ? state->GetPosition() : Vector3();
}

bool IsMoving(const Agent* agent) { return FindState(agent) != nullptr; }

const std::vector<Ptr<Agent>>& GetMovingAgents() { return MovingList(); }

CallbackList& GetDoneMovingCallbacks() {
    static CallbackList callbacks;
    return callbacks;
}

// ---- State ------------------------------------------------------------------------------

bool State::Launch(Agent& agent, const Vector3& velocity, const Vector3& acceleration, float time,
                   const Course& course, const Vector3* target) {
    Node* const node = agent.GetNode();
    if (!node)
        return false;
    Stop(&agent, false);
    State* const state = new State();
    node->AddObjData(state, Symbol(), GetMetaClassDescription<State>());
    // The node deletes the state when it cannot record it.
    if (FindState(&agent) != state)
        return false;
    MovingList().emplace_back(&agent);

    state->mpAgent = Ptr<Agent>(&agent);
    state->mOrigin = state->mPosition = LocalPosition(agent);
    state->mVelocity = velocity;
    state->mAcceleration = acceleration;
    state->mLastTime = FrameTimer::GetGameTime();
    state->mbApplyToNode = course.mbApplyToNode;
    state->mStopMode = course.mStopMode;
    // A time of no number stops at once.
    state->mDuration = NaNToZero(time);
    state->mBounceFactor = course.mBounceFactor;
    state->mbBouncing = course.mbBounce;
    state->mbEndsOnTarget = target && course.mStopMode == eStopAfterTime && !course.mbBounce;
    if (target)
        state->mTarget = *target;
    state->mSegmentTime = 0.0f;
    state->mTimeToBounce = -1.0f;
    if (state->mbBouncing) {
        const float impact = GroundImpactTime(state->mOrigin.y, velocity.y, acceleration.y);
        if (impact > kImpactTolerance) {
            state->mTimeToBounce = impact;
            if (impact < kShortBounceSeconds)
                state->mBounceFactor = 1.0f;
        } else {
            state->mbBouncing = false;
        }
    }
    return true;
}

State::~State() {
    const auto entry = FindMoving(mpAgent.Get());
    if (entry != MovingList().end())
        MovingList().erase(entry);
}

void State::Update() {
    const Scene* const scene = mpAgent ? mpAgent->GetScene() : nullptr;
    const float now = FrameTimer::GetGameTime();
    float step = (now - mLastTime) * (scene ? scene->GetTimeScale() : 1.0f);
    mLastTime = now;
    if (!(step > 0.0f))
        step = 0.0f;
    if (mStopMode == eStopAfterTime && mElapsed + step >= mDuration) {
        // The last step ends exactly at the movement's time.
        step = std::max(mDuration - mElapsed, 0.0f);
        mbDone = true;
    }
    mElapsed += step;
    mSegmentTime += step;
    mTimeToBounce -= step;
    // The rest test measures the whole step, bounces included.
    const Vector3 previous = mPosition;
    // A short bounce may start and end within one step.
    while (mbBouncing && mTimeToBounce <= 0.0f)
        Bounce();

    mPosition = mbDone && mbEndsOnTarget ? mTarget : Along(mOrigin, mVelocity, mAcceleration, mSegmentTime);
    if (mbApplyToNode) {
        if (Node* const node = mpAgent->GetNode())
            node->SetLocalPosition(mPosition);
    }
    // A step without time says nothing about rest: a movement started this
    // frame would end at once.
    if (mStopMode == eStopAtRest && step > 0.0f && (mPosition - previous).LengthSquared() <= kRestDistance * kRestDistance)
        mbDone = true;
    if (mbDone)
        Finish();
}

void State::Bounce() {
    const float overshoot = -mTimeToBounce;
    const float impactTime = mSegmentTime - overshoot;
    mOrigin = Along(mOrigin, mVelocity, mAcceleration, impactTime);
    // The impact lies on the ground.
    mOrigin.y = 0.0f;
    mPosition = mOrigin;
    mVelocity += mAcceleration * impactTime;
    mVelocity.y *= -mBounceFactor;
    mSegmentTime = overshoot;

    const float next = GroundImpactTime(0.0f, mVelocity.y, mAcceleration.y);
    if (next <= kImpactTolerance) {
        // Nothing rises again: the agent stays on the ground rather than
        // sinking below it.
        mbBouncing = false;
        mTimeToBounce = -1.0f;
        if (mAcceleration.y < 0.0f || (mAcceleration.y == 0.0f && mVelocity.y <= 0.0f)) {
            mVelocity.y = 0.0f;
            mAcceleration.y = 0.0f;
        }
        return;
    }
    mTimeToBounce = next - overshoot;
    if (next < kShortBounceSeconds)
        mBounceFactor = 1.0f;
}

void State::Finish() {
    const WeakPtr<State> alive(this);
    CallDoneMoving(mpAgent->GetName());
    // The callbacks may have stopped or replaced the movement, or destroyed
    // the agent with its node.
    if (State* const state = alive.Get())
        RemoveState(*state->mpAgent);
}

} // namespace Physics
