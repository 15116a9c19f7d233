// MathRayAgentIntersect: where a segment from a script meets an agent's
// selection box.

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// A position that is no Vector3 is reported and taken as zero.
Vector3 VectorArg(const ScriptCall& call, int arg) {
    Vector3 value = Vector3::Zero;
    call.GetVector3(arg, value);
    return value;
}

} // namespace

// (origin, direction, agent): the fraction of the direction at which the
// agent's selection box is hit, taken in the box's own frame; nil for a miss
// or an agent without a Selectable.
SCRIPT_FUNCTION(MathRayAgentIntersect) {
    const Vector3 origin = VectorArg(call, 1);
    const Vector3 direction = VectorArg(call, 2);
    const Selectable* const selectable = Selectable::FindForAgent(call.GetAgent(3));
    float t = 0.0f;
    if (!selectable || !selectable->IntersectSegment(origin, origin + direction, t))
        return call.ReturnNil();
    return call.ReturnNumber(t);
}

SCRIPT_COLLECTION(MathAgent, SCRIPT_ENTRY(MathRayAgentIntersect))
