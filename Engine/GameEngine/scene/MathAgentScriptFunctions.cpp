// MathRayAgentIntersect: where a segment from a script meets an agent's
// selection box.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(MathAgent)

namespace {

Vector3 VectorArg(lua_State* L, int index) {
    const Vector3* const value = ScriptManager::GetVector3(L, index);
    return value ? *value : Vector3::Zero;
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
LEGACY_SCRIPT_FUNCTION(MathAgent, MathRayAgentIntersect) {
    const Vector3 origin = VectorArg(L, 1);
    const Vector3 direction = VectorArg(L, 2);
    const auto* const agent = static_cast<const Agent*>(ScriptManager::GetAgent(L, 3));
    const Selectable* const selectable = Selectable::FindForAgent(agent);
    lua_settop(L, 0);
    float t = 0.0f;
    if (!selectable || !SegmentEntersBox(selectable->mBoundingBox, origin, origin + direction, t))
        lua_pushnil(L);
    else
        lua_pushnumber(L, lua_Number(t));
    return 1;
}
