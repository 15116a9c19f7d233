// MathRayAgentIntersect: where a segment from a script meets an agent's
// selection box.

#include "GameEngine/core/BoundingBox.h"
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

// The fraction of the segment start..end at which it enters the box: 0 when
// the start lies inside, 1 when only the end does; false for a miss.
bool SegmentEntersBox(const BoundingBox& box, const Vector3& start, const Vector3& end, float& outT) {
    const uint32_t startCode = box.Outcode(start);
    if (startCode == 0) {
        outT = 0.0f;
        return true;
    }
    const uint32_t endCode = box.Outcode(end);
    if (endCode == 0) {
        outT = 1.0f;
        return true;
    }
    if (startCode & endCode)
        return false;
    Vector3 point;
    return box.ClipSegment(start, end, startCode ^ endCode, point, outT);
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
    if (!selectable || !SegmentEntersBox(selectable->mBoundingBox, origin, origin + direction, t))
        return call.ReturnNil();
    return call.ReturnNumber(t);
}

SCRIPT_COLLECTION(MathAgent, SCRIPT_ENTRY(MathRayAgentIntersect))
