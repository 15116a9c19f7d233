// The WalkBoxes family (globals): the floor under the cursor, points dropped
// onto the walkable area, switching triangles and areas around agents off
// and on, and moving vertices. Walk boxes are a resource name or handle,
// loaded on use; without loaded walk boxes a function does nothing and gives
// its default (nil, the zero vector or false).

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

constexpr float kWalkBoxesNoTolerance = -1.0f;

WalkBoxes* LoadedWalkBoxesOf(const HandleBase& handle) {
    Handle<WalkBoxes> boxes;
    boxes.Assign(handle);
    return !boxes.IsEmpty() && boxes.EnsureLoaded() ? boxes.Get() : nullptr;
}

WalkBoxes* WalkBoxesScriptArgument(const ScriptCall& call, int arg) {
    return LoadedWalkBoxesOf(call.GetHandleOf<WalkBoxes>(arg));
}

WalkBoxes* WalkBoxesOfScene(Scene* scene) {
    return scene ? LoadedWalkBoxesOf(scene->GetWalkBoxes()) : nullptr;
}

// Disable or Enable: the agent's selection box grown by a radius (a number)
// or by extents (a Vector3), placed by the agent's world transform.
int SetWalkBoxAreaAroundAgent(ScriptCall& call, bool bEnable) {
    WalkBoxes* const boxes = WalkBoxesScriptArgument(call, 1);
    Agent* const agent = call.GetAgent(2);
    const Selectable* const selectable = agent ? Selectable::FindForAgent(agent) : nullptr;
    if (!boxes || !selectable)
        return call.Return();
    Vector3 grow{0.0f, 0.0f, 0.0f};
    if (call.IsNumberValue(3)) {
        const float radius = call.ToNumber(3);
        grow = {radius, radius, radius};
    } else if (!call.IsNone(3) && !call.IsNil(3)) {
        call.GetVector3(3, grow);
    }
    BoundingBox area = selectable->GetBoundingBox();
    area.mMin -= grow;
    area.mMax += grow;
    boxes->SetAreaEnabled(area, agent->GetWorldTransform(), bEnable);
    return call.Return();
}

} // namespace

// WalkBoxesGetClickPos([walk boxes] | [ignored, scene]) -> the point of the
// floor under the first cursor; nil without walk boxes, scene or camera.
SCRIPT_FUNCTION(WalkBoxesGetClickPos) {
    Scene* scene = nullptr;
    WalkBoxes* boxes = nullptr;
    if (call.Count() >= 2) {
        scene = call.GetScene(2);
        boxes = WalkBoxesOfScene(scene);
    } else {
        scene = Scene::GetTopScene().Get();
        boxes = call.Count() == 1 ? WalkBoxesScriptArgument(call, 1) : WalkBoxesOfScene(scene);
    }
    Camera* const camera = scene ? scene->GetCamera() : nullptr;
    Agent* const cameraAgent = camera ? camera->GetAgent().Get() : nullptr;
    Node* const node = cameraAgent ? cameraAgent->GetNode() : nullptr;
    if (!boxes || !node)
        return call.ReturnNil();
    const Cursor* const cursor = Cursor::GetByIndex(0);
    const CursorPoint point = cursor ? cursor->GetWindowPosition() : CursorPoint();
    const Vector3 direction = camera->WindowPointToWorldDirection(point.mX, point.mY);
    // The best clamped point is the answer even when the ray meets nothing.
    Vector3 out{0.0f, 0.0f, 0.0f};
    boxes->RayCast(node->GetGlobalTransform().mTrans, direction, 0.0f, out, false, kWalkBoxesNoTolerance);
    return call.ReturnVector3(out);
}

// WalkBoxesPosOnWalkBoxes(position, radius [, walk boxes [, tolerance]]) ->
// the position dropped onto the walk boxes (the top scene's with two
// arguments); the zero vector with fewer arguments, no walk boxes or a
// position that is not finite.
SCRIPT_FUNCTION(WalkBoxesPosOnWalkBoxes) {
    const int count = call.Count();
    WalkBoxes* boxes = nullptr;
    if (count >= 3)
        boxes = WalkBoxesScriptArgument(call, 3);
    else if (count == 2)
        boxes = WalkBoxesOfScene(Scene::GetTopScene().Get());
    Vector3 position;
    // A position that is no place has no point on the walk boxes either.
    if (!boxes || !call.GetVector3(1, position) || !WalkBoxes::IsFinitePoint(position))
        return call.ReturnVector3(Vector3(0.0f, 0.0f, 0.0f));
    const float radius = call.ToNumber(2);
    const float tolerance = count >= 4 ? call.ToNumber(4) : kWalkBoxesNoTolerance;
    Vector3 out = position;
    boxes->ProjectOntoWalkBoxes(position, radius, out, false, tolerance);
    return call.ReturnVector3(out);
}

// WalkBoxesEnableAll(walk boxes)
SCRIPT_FUNCTION(WalkBoxesEnableAll) {
    if (WalkBoxes* const boxes = WalkBoxesScriptArgument(call, 1))
        boxes->EnableAllTris();
    return call.Return();
}

// WalkBoxesDisableTri(walk boxes, triangle [, off = true]); other indices
// are ignored.
SCRIPT_FUNCTION(WalkBoxesDisableTri) {
    WalkBoxes* const boxes = WalkBoxesScriptArgument(call, 1);
    const int32_t tri = call.ToInt32(2);
    const bool bOff = call.OptBool(3, true);
    if (boxes)
        boxes->SetTriEnabled(tri, !bOff);
    return call.Return();
}

// WalkBoxesValidatePosition(walk boxes, position) -> whether the position is
// over a triangle that is not switched off
SCRIPT_FUNCTION(WalkBoxesValidatePosition) {
    WalkBoxes* const boxes = WalkBoxesScriptArgument(call, 1);
    Vector3 position;
    if (!boxes || !call.GetVector3(2, position))
        return call.ReturnBool(false);
    const int32_t tri = boxes->FindTriangle(position);
    return call.ReturnBool(tri >= 0 && (boxes->mTris[tri].mFlags & WalkBoxes::Tri::kSwitchedOff) == 0);
}

// WalkBoxesSetVertexPos(walk boxes, vertex, position): the derived data
// follow the vertex; other indices are ignored.
SCRIPT_FUNCTION(WalkBoxesSetVertexPos) {
    WalkBoxes* const boxes = WalkBoxesScriptArgument(call, 1);
    const int32_t vertex = call.ToInt32(2);
    Vector3 position;
    if (boxes && call.GetVector3(3, position))
        boxes->SetVertexPos(vertex, position);
    return call.Return();
}

// WalkBoxes{Disable,Enable}AreaAroundAgent(walk boxes, agent [, radius or extents])
SCRIPT_FUNCTION(WalkBoxesDisableAreaAroundAgent) {
    return SetWalkBoxAreaAroundAgent(call, false);
}

SCRIPT_FUNCTION(WalkBoxesEnableAreaAroundAgent) {
    return SetWalkBoxAreaAroundAgent(call, true);
}

SCRIPT_COLLECTION(WalkBoxes,
    SCRIPT_ENTRY(WalkBoxesGetClickPos),
    SCRIPT_ENTRY(WalkBoxesPosOnWalkBoxes),
    SCRIPT_ENTRY(WalkBoxesEnableAll),
    SCRIPT_ENTRY(WalkBoxesDisableTri),
    SCRIPT_ENTRY(WalkBoxesValidatePosition),
    SCRIPT_ENTRY(WalkBoxesSetVertexPos),
    SCRIPT_ENTRY(WalkBoxesDisableAreaAroundAgent),
    SCRIPT_ENTRY(WalkBoxesEnableAreaAroundAgent))
