#pragma once

// Ballistic movement of agents, without a collision world: a start point, a
// velocity and a constant acceleration (optionally gravity), optionally
// bouncing on the ground plane y = 0 of the agent node's parent frame,
// finishing after a time or once the agent comes to rest. Positions are the
// node's local position: read at the start and, when asked, written back
// every frame.
//
// Each moving agent has one Physics::State among its node's objects (empty
// name), stepped once per frame by the periodic pass; every moving agent is
// on the moving list, in order of start. A movement that finishes calls the
// done-moving callbacks with the agent's name once, then goes. Starting a
// new movement for a moving agent replaces the old one silently.
//
// Callbacks may stop movements, start new ones or destroy agents; each state
// is touched again only while it is alive, and is finished before its
// callbacks run, so a stop they make calls none of them again. Main thread
// only.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class Agent;

namespace Physics {

enum StopMode : int32_t {
    eStopAfterTime = 0,  // after the movement's time
    eStopAtRest = 1,     // once a step moves the agent no more than kRestDistance
};

constexpr float kGravity = -9.8f;
constexpr float kRestDistance = 0.01f;
// Starting points nearer their target than this (squared) do not move.
constexpr float kSameSpotSquared = 1e-8f;
// Impact times this near 0 are the present impact, not the next one.
constexpr float kImpactTolerance = 1e-6f;
// Bounces whose next impact comes sooner than this keep their height.
constexpr float kShortBounceSeconds = 0.1f;

// How a movement runs.
struct Course {
    bool mbApplyToNode = true;
    bool mbUseGravity = false;
    StopMode mStopMode = eStopAfterTime;
    bool mbBounce = false;
    float mBounceFactor = 0.0f;
};

// The time from now until a body at height y with vertical velocity v and
// vertical acceleration a reaches the ground plane: the smallest root of
// a t^2 / 2 + v t + y = 0 above kImpactTolerance (-y / v without
// acceleration); -1 when none lies ahead.
float GroundImpactTime(float height, float verticalVelocity, float verticalAcceleration);

// Aimed to pass `target` after `time` seconds: velocity (target - start) /
// time; with gravity the vertical velocity is raised so that the arc passes
// the target then. A movement that finishes after its time without bouncing
// ends exactly on the target. A start within kSameSpotSquared of the target
// stops the agent's movement and starts nothing. False, changing nothing,
// for a null agent, an agent without a node or a time that is not above 0.
bool StartByTime(const Ptr<Agent>& agent, const Vector3& target, float time, const Course& course);
// The time is the distance to the target over the speed. A target at the
// agent's position starts nothing and leaves a running movement alone
// (false); so does a speed that is not above 0.
bool StartBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed, const Course& course);
// A free movement; the time counts only when it stops after its time.
bool Start(const Ptr<Agent>& agent, const Vector3& velocity, const Vector3& acceleration, float time,
           const Course& course);

// Ends the agent's movement, calling the done-moving callbacks first when
// asked and the movement has not finished already (its own callbacks may be
// what is stopping it).
void Stop(Agent* agent, bool bCallCallbacks);
// Ends every movement; with callbacks, each moving agent's once, the last
// started first, skipping movements that have finished already.
void StopAll(bool bCallCallbacks);

// The simulated position of the agent's movement; zero when it has none.
Vector3 GetPosition(const Agent* agent);
bool IsMoving(const Agent* agent);
// The moving agents, in order of start.
const std::vector<Ptr<Agent>>& GetMovingAgents();
// Called with the agent's name (a String) when a movement finishes or is
// stopped with callbacks. Nothing is ever taken out, but the whole list goes
// with the scripts at shutdown.
CallbackList& GetDoneMovingCallbacks();

// One agent's movement, integrated in closed form from the start of its
// current segment (the start, or the last bounce).
class State : public Periodic, public WeakPointerID {
public:
    State() = default;
    // Leaves the moving list.
    ~State() override;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // The common start: replaces any movement of the agent (silently) with
    // a new one from the node's local position; `target`, when given, is
    // where a movement that ends after its time without bouncing ends.
    static bool Launch(Agent& agent, const Vector3& velocity, const Vector3& acceleration, float time,
                       const Course& course, const Vector3* target);

    void Update() override;

    const Vector3& GetPosition() const { return mPosition; }
    // Finished: its callbacks are running or have run.
    bool IsDone() const { return mbDone; }
    // Marks it finished; false when it was already.
    bool MarkDone() { return !std::exchange(mbDone, true); }

    // The engine heap, as every periodic object; in place for the type's
    // construct operation.
    using Periodic::operator new;
    using Periodic::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

private:

    // At the impact within the current segment: a new segment from the
    // impact point with the vertical velocity reflected and scaled.
    void Bounce();
    // Calls the callbacks, then removes this state, unless a callback did.
    void Finish();

    Ptr<Agent> mpAgent;
    Vector3 mOrigin;
    Vector3 mPosition;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    // The end point of a movement aimed at a target that ends after its
    // time without bouncing.
    Vector3 mTarget;
    StopMode mStopMode = eStopAfterTime;
    float mBounceFactor = 0.0f;
    float mDuration = 0.0f;
    float mLastTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToBounce = -1.0f;
    float mSegmentTime = 0.0f;
    bool mbApplyToNode = false;
    bool mbBouncing = false;
    bool mbEndsOnTarget = false;
    bool mbDone = false;
};

} // namespace Physics

ENGINE_TYPE_NAME(Physics::State, "class Physics::State");
