// The Physics family: ballistic movements of agents started, stopped and
// read from scripts (globals).

#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMovement.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <memory>

namespace {

// Arguments of the Through forms and of the free form: where the stop mode
// stands; the bounce flag and factor follow the argument after it.
constexpr int kThroughStopModeArg = 6;
constexpr int kThroughBounceArg = 8;
constexpr int kFreeStopModeArg = 5;
constexpr int kFreeBounceArg = 7;
constexpr float kDefaultBounceFactor = 0.5f;

// A position or vector argument; absent or nil reads as zero, anything that
// is no Vector3 is reported (false).
// A vector, or none (zero) for nil; one with a NaN component is reported
// (false): the movement would never come to rest.
bool ReadVector(const ScriptCall& call, int arg, const char* what, Vector3& out) {
    out = Vector3();
    if (call.IsNil(arg))
        return true;
    if (!call.GetVector3(arg, out))
        return false;
    return !call.ReportNaN(arg, out.x, what) && !call.ReportNaN(arg, out.y, what) && !call.ReportNaN(arg, out.z, what);
}

// A time or speed: a number above 0, else reported (false). It divides a
// distance.
bool ReadPositive(const ScriptCall& call, int arg, const char* what, float& out) {
    if (!call.IsNumber(arg)) {
        call.GetNumber(arg);
        return false;
    }
    out = call.ToNumber(arg);
    if (call.ReportNaN(arg, out, what))
        return false;
    if (out > 0.0f)
        return true;
    call.ArgError(arg, "the %s must be above 0, got %g", what, double(out));
    return false;
}

// "time" in any case stops after the time; anything else, or nothing, at rest.
Physics::StopMode ReadStopMode(const ScriptCall& call, int arg) {
    return call.ToText(arg).EqualsNoCase(String("time")) ? Physics::eStopAfterTime : Physics::eStopAtRest;
}

// The optional bounce flag and factor, read only when the call reaches them.
// A NaN factor is reported (false).
bool ReadBounce(const ScriptCall& call, int bounceArg, Physics::Course& course) {
    course.mbBounce = call.Count() >= bounceArg && call.ToBool(bounceArg);
    course.mBounceFactor = call.Count() >= bounceArg + 1 ? call.ToNumber(bounceArg + 1) : kDefaultBounceFactor;
    return !call.ReportNaN(bounceArg + 1, course.mBounceFactor, "bounce factor");
}

// The four forms aimed at a target.
struct TowardForm {
    bool mbBySpeed;  // else by time
    bool mbThrough;  // stop mode and bounce given; else finish at the target
};
constexpr TowardForm kToByTime{false, false};
constexpr TowardForm kToBySpeed{true, false};
constexpr TowardForm kThroughByTime{false, true};
constexpr TowardForm kThroughBySpeed{true, true};

// agent, target, time or speed, apply to node, use gravity, then for the
// Through forms: stop mode, an unused number, bounce, bounce factor.
int MoveToward(ScriptCall& call, const TowardForm& form) {
    const bool bBySpeed = form.mbBySpeed;
    Agent* const agent = call.GetAgent(1);
    Vector3 target;
    float amount = 0.0f;
    if (!agent || !ReadVector(call, 2, "target", target) || !ReadPositive(call, 3, bBySpeed ? "speed" : "time", amount))
        return call.Return();
    Physics::Course course;
    course.mbApplyToNode = call.ToBool(4);
    course.mbUseGravity = call.ToBool(5);
    if (form.mbThrough) {
        course.mStopMode = ReadStopMode(call, kThroughStopModeArg);
        if (!ReadBounce(call, kThroughBounceArg, course))
            return call.Return();
    }
    const Ptr<Agent> moving(agent);
    if (bBySpeed)
        Physics::StartBySpeed(moving, target, amount, course);
    else
        Physics::StartByTime(moving, target, amount, course);
    return call.Return();
}

} // namespace

// The function, or the global a text names, is called with the agent's name
// whenever a movement finishes. Anything else, or a name of nothing, is
// reported.
SCRIPT_FUNCTION(PhysicsSetDoneMovingCallback) {
    if (!call.IsFunction(1) && !call.IsStringValue(1)) {
        call.ArgError(1, "a function or the name of one expected, got %s", call.KindName(1));
        return call.Return();
    }
    auto callback = std::make_unique<LUAFunction>();
    if (!call.BindFunction(1, *callback)) {
        call.ArgError(1, "nothing is named %s", call.ToText(1).c_str());
        return call.Return();
    }
    Physics::GetDoneMovingCallbacks().Add(callback.release());
    return call.Return();
}

SCRIPT_FUNCTION(PhysicsMoveAgentToByTime) { return MoveToward(call, kToByTime); }

SCRIPT_FUNCTION(PhysicsMoveAgentToBySpeed) { return MoveToward(call, kToBySpeed); }

SCRIPT_FUNCTION(PhysicsMoveAgentThroughByTime) { return MoveToward(call, kThroughByTime); }

SCRIPT_FUNCTION(PhysicsMoveAgentThroughBySpeed) { return MoveToward(call, kThroughBySpeed); }

// agent, velocity, acceleration, apply to node, stop mode, time, bounce,
// bounce factor. The time counts only for the stop mode "time".
SCRIPT_FUNCTION(PhysicsMoveAgent) {
    Agent* const agent = call.GetAgent(1);
    Vector3 velocity;
    Vector3 acceleration;
    if (!agent || !ReadVector(call, 2, "velocity", velocity) || !ReadVector(call, 3, "acceleration", acceleration))
        return call.Return();
    Physics::Course course;
    course.mbApplyToNode = call.ToBool(4);
    course.mStopMode = ReadStopMode(call, kFreeStopModeArg);
    if (!ReadBounce(call, kFreeBounceArg, course))
        return call.Return();
    Physics::Start(Ptr<Agent>(agent), velocity, acceleration, call.ToNumber(6), course);
    return call.Return();
}

// Silent unless the flag is given and true.
SCRIPT_FUNCTION(PhysicsStopMovingAgent) {
    Agent* const agent = call.GetAgent(1);
    if (agent)
        Physics::Stop(agent, call.Count() >= 2 && call.ToBool(2));
    return call.Return();
}

SCRIPT_FUNCTION(PhysicsStopAllMovingAgents) {
    Physics::StopAll(call.Count() >= 1 && call.ToBool(1));
    return call.Return();
}

// Zero for an agent that is not moving (or does not resolve).
SCRIPT_FUNCTION(PhysicsGetMovingAgentPos) { return call.ReturnVector3(Physics::GetPosition(call.GetAgent(1))); }

SCRIPT_COLLECTION(Physics,
    SCRIPT_ENTRY(PhysicsSetDoneMovingCallback),
    SCRIPT_ENTRY(PhysicsMoveAgentToByTime),
    SCRIPT_ENTRY(PhysicsMoveAgentToBySpeed),
    SCRIPT_ENTRY(PhysicsMoveAgentThroughByTime),
    SCRIPT_ENTRY(PhysicsMoveAgentThroughBySpeed),
    SCRIPT_ENTRY(PhysicsMoveAgent),
    SCRIPT_ENTRY(PhysicsStopMovingAgent),
    SCRIPT_ENTRY(PhysicsStopAllMovingAgents),
    SCRIPT_ENTRY(PhysicsGetMovingAgentPos))
