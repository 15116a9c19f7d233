// The Agent script functions of place and turn: local and world positions
// and rotations of an agent or one of its bones, turning, conversions
// between the agent's frame and the world, and conversions between the
// world and the screen through the current camera of the agent's scene.
//
// Angles are degrees at the script interface. A change of the agent's own
// node acts at once and is kept in the runtime set's "Scene: Location Info",
// so that a later write of that key (a move, a saved game) keeps it. Bones
// are nodes below the agent's node and are moved directly.
//
// Screen positions are fractions of the letterboxed viewport, (0.5, 0.5) its
// centre, with the view depth as z; only the cursor functions use pixels.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/ScriptAngles.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Corners at or below this view depth are behind the camera.
constexpr float kFrontDepth = 0.001f;

const Vector3 kAgentForward(0, 0, 1);
const Vector3 kAgentRight(-1, 0, 0);

// The agent's node keeps what it was just given: the location key takes the
// node's local transform, and its callback finds the node already there.
void KeepPlacement(Agent& agent) {
    Node* const node = agent.GetNode();
    PropertySet* const runtime = agent.GetRuntimeProperties();
    if (!node || !runtime)
        return;
    LocationInfo info;
    runtime->GetKeyValue(SceneKeys::LocationInfo(), info, 1);
    info.SetInitialLocalTransform(node->GetLocalTransform());
    runtime->SetKeyValue(SceneKeys::LocationInfo(), info);
    agent.OnLocationInfoChanged(info);
}

// Reads a Vector3 from argument 2 and applies it to the agent's own node
// through `place`, keeping the result. A missing agent or an argument that
// is no Vector3 is reported and changes nothing.
int PlaceAgentNode(ScriptCall& call, void (Node::*place)(const Vector3&)) {
    Agent* const agent = call.GetAgent(1);
    Vector3 point;
    const bool bGiven = call.GetVector3(2, point);
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node || !bGiven)
        return call.Return();
    (node->*place)(point);
    KeepPlacement(*agent);
    return call.Return();
}

// The node a call works on: the agent's own, or with a non-empty bone name
// in argument `boneArg` that bone's node. An absent bone is reported and
// gives null; `bone` holds the bone's node while the call works.
Node* TargetNode(const ScriptCall& call, Agent& agent, int boneArg, Ptr<Node>& bone) {
    const String boneName = call.IsStringValue(boneArg) ? call.ToText(boneArg) : String();
    if (boneName.empty())
        return agent.GetNode();
    bone = agent.FindBoneNode(Symbol(boneName));
    if (!bone)
        call.Error("agent %s has no bone %s", agent.GetName().c_str(), boneName.c_str());
    return bone.Get();
}

// Sets the local rotation of the agent or of its bone (argument 3).
void SetTargetRotation(const ScriptCall& call, Agent* agent, const Quaternion& rotation) {
    if (!agent)
        return;
    Ptr<Node> bone;
    Node* const node = TargetNode(call, *agent, 3, bone);
    if (!node)
        return;
    node->SetLocalRotation(rotation);
    if (!bone)
        KeepPlacement(*agent);
}

void SetAgentWorldRotation(Agent* agent, const Quaternion& rotation) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    node->SetWorldRotation(rotation);
    KeepPlacement(*agent);
}

// A quaternion argument that defaults to identity when absent or nil.
Quaternion QuaternionOrIdentity(const ScriptCall& call, int arg) {
    return call.IsNil(arg) ? Quaternion() : call.GetQuaternion(arg);
}

// Turns the agent by an increment taken in its own frame.
void TurnAgent(Agent& agent, const Quaternion& increment) {
    Node* const node = agent.GetNode();
    if (!node)
        return;
    node->SetLocalRotation(node->GetLocalTransform().mRot * increment);
    KeepPlacement(agent);
}

// The axis direction through the local rotation, or through the world one
// when exactly two arguments are given and the second is true.
int ReturnAgentAxis(ScriptCall& call, const Vector3& axis) {
    Agent* const agent = call.GetAgent(1);
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return call.ReturnNil();
    const bool bWorld = call.Count() == 2 && call.ToBool(2);
    const Quaternion rotation = bWorld ? agent->GetWorldRotation() : node->GetLocalTransform().mRot;
    return call.ReturnVector3(rotation.Rotate(axis));
}

// A Vector3 argument, reported and zero when it does not convert.
Vector3 PointArgument(const ScriptCall& call, int arg) {
    Vector3 point = Vector3::Zero;
    call.GetVector3(arg, point);
    return point;
}

Camera* SceneCameraOf(const Agent* agent) {
    Scene* const scene = agent ? agent->GetScene() : nullptr;
    return scene ? scene->GetCamera() : nullptr;
}

// The scene's camera, or with a camera agent given (argument `arg`) the
// camera that agent holds; null when the one asked for has none.
Camera* ChosenCamera(const ScriptCall& call, int arg, const Agent* agent) {
    if (call.IsNil(arg))
        return SceneCameraOf(agent);
    return Camera::FindForAgent(call.GetAgent(arg));
}

// How far in front of the camera the agent is, along its view axis.
float ViewDepthOf(Agent& agent, const Camera& camera) {
    Agent* const cameraAgent = camera.GetAgent().Get();
    const Transform eye = cameraAgent ? cameraAgent->GetWorldTransform() : camera.GetWorldTransform();
    return eye.mRot.Conjugate().Rotate(agent.GetWorldPosition() - eye.mTrans).z;
}

// Moves the agent to the point under a logical screen position: at the
// given depth, or the agent's own one when none (or almost none) is given,
// and never nearer than the near clip plane.
void MoveToScreenPosition(Agent& agent, Camera& camera, const Vector2& screen, float depth) {
    if (!(depth >= kFrontDepth))
        depth = ViewDepthOf(agent, camera);
    depth = std::max(depth, camera.GetNearClip());
    if (Node* const node = agent.GetNode()) {
        node->SetWorldPosition(camera.LogicalScreenToWorld(screen, depth));
        KeepPlacement(agent);
    }
}

// The point under cursor 0 at the agent's view depth; false without a
// render window.
bool PointUnderCursor(Agent& agent, Camera& camera, Vector3& out) {
    if (!HasRenderWindow())
        return false;
    const CursorPoint cursor = Cursor::GetViewportPositionByIndex(0);
    const ViewportExtent size = GetViewportSize();
    const int32_t x = std::clamp(cursor.mX, int32_t(0), std::max(size.mX, int32_t(0)));
    const int32_t y = std::clamp(cursor.mY, int32_t(0), std::max(size.mY, int32_t(0)));
    out = camera.ScreenToWorld(x, y, ViewDepthOf(agent, camera));
    return true;
}

// ---- Distance to the outline of a projected box ------------------------------------------

float Cross2(const Vector3& origin, const Vector3& a, const Vector3& b) {
    return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

float DistanceToSegment2(const Vector3& q, const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + dx * t - q.x;
    const float ey = a.y + dy * t - q.y;
    return std::sqrt(ex * ex + ey * ey);
}

// The box's corners placed in the world and projected, each edge clipped at
// the front depth; answers the projected ends of every edge part in front,
// two points per edge.
std::vector<Vector3> ProjectedBoxEdges(Camera& camera, const BoundingBox& box, const Transform& placement) {
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // Corners in BoundingBox::GetCorners order: the low face round, then
    // the high one.
    const Vector3 local[8] = {
        {box.mMin.x, box.mMin.y, box.mMin.z}, {box.mMax.x, box.mMin.y, box.mMin.z},
        {box.mMax.x, box.mMin.y, box.mMax.z}, {box.mMin.x, box.mMin.y, box.mMax.z},
        {box.mMin.x, box.mMax.y, box.mMin.z}, {box.mMax.x, box.mMax.y, box.mMin.z},
        {box.mMax.x, box.mMax.y, box.mMax.z}, {box.mMin.x, box.mMax.y, box.mMax.z},
    };
    Vector3 world[8];
    Vector3 screen[8];
    for (int i = 0; i < 8; ++i) {
        world[i] = placement.TransformPoint(local[i]);
        screen[i] = camera.WorldToLogicalScreen(world[i]);
    }
    std::vector<Vector3> points;
    points.reserve(24);
    for (const auto& edge : kEdges) {
        const int a = edge[0];
        const int b = edge[1];
        const bool bFrontA = screen[a].z > kFrontDepth;
        const bool bFrontB = screen[b].z > kFrontDepth;
        if (!bFrontA && !bFrontB)
            continue;
        if (bFrontA && bFrontB) {
            points.push_back(screen[a]);
            points.push_back(screen[b]);
            continue;
        }
        const int front = bFrontA ? a : b;
        const int behind = bFrontA ? b : a;
        const float t = (kFrontDepth - screen[front].z) / (screen[behind].z - screen[front].z);
        points.push_back(screen[front]);
        points.push_back(camera.WorldToLogicalScreen(world[front] + (world[behind] - world[front]) * t));
    }
    return points;
}

// The smallest distance from q to an outline edge that has q on its outer
// side; 0 when q is inside every outline edge or there are no points.
float DistanceToOutline(const std::vector<Vector3>& points, const Vector3& q) {
    if (points.empty())
        return 0.0f;
    Vector3 centre = Vector3::Zero;
    for (const Vector3& point : points)
        centre += point;
    centre = centre * (1.0f / float(points.size()));
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        Vector3 a = points[i];
        Vector3 b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float cx = a.x - centre.x, cy = a.y - centre.y;
        if (dx * dx + dy * dy < 1e-6f * (cx * cx + cy * cy))
            continue;
        if (Cross2(a, b, centre) < 0)
            std::swap(a, b);
        const bool bOutline = std::none_of(points.begin(), points.end(),
                                           [&](const Vector3& p) { return Cross2(a, b, p) < -1e-6f; });
        if (bOutline && Cross2(a, b, q) < 0)
            best = std::min(best, DistanceToSegment2(q, a, b));
    }
    return std::isinf(best) ? 0.0f : best;
}

} // namespace

// ---- Local placement -----------------------------------------------------------------------

// AgentGetPos(agent [, bone]) -> the position relative to what the agent
// (or bone) hangs from; nil for an absent bone
SCRIPT_FUNCTION(AgentGetPos) {
    Agent* const agent = call.GetAgent(1);
    Ptr<Node> bone;
    const Node* const node = agent ? TargetNode(call, *agent, 2, bone) : nullptr;
    return node ? call.ReturnVector3(node->GetLocalTransform().mTrans) : call.ReturnNil();
}

// AgentSetPos(agent, position): moves the agent relative to what it is
// attached to, at once. A position that is no Vector3 is reported and
// changes nothing.
SCRIPT_FUNCTION(AgentSetPos) { return PlaceAgentNode(call, &Node::SetLocalPosition); }

// AgentGetRot(agent [, bone]) -> local Euler angles in degrees; (0, 0, 0)
// for an absent bone
SCRIPT_FUNCTION(AgentGetRot) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    Ptr<Node> bone;
    const Node* const node = TargetNode(call, *agent, 2, bone);
    return call.ReturnVector3(node ? ScriptAngles::DegreesFromRotation(node->GetLocalTransform().mRot) : Vector3::Zero);
}

// AgentGetQuat(agent [, bone]) -> the local rotation; nothing for an absent bone
SCRIPT_FUNCTION(AgentGetQuat) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    Ptr<Node> bone;
    const Node* const node = TargetNode(call, *agent, 2, bone);
    return node ? call.ReturnQuaternion(node->GetLocalTransform().mRot) : call.Return();
}

// AgentSetRot(agent, degrees [, bone])
SCRIPT_FUNCTION(AgentSetRot) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 degrees = PointArgument(call, 2);
    SetTargetRotation(call, agent, ScriptAngles::RotationFromDegrees(degrees));
    return call.Return();
}

// AgentSetRotFromQuat(agent [, quaternion [, bone]])
SCRIPT_FUNCTION(AgentSetRotFromQuat) {
    Agent* const agent = call.GetAgent(1);
    SetTargetRotation(call, agent, QuaternionOrIdentity(call, 2));
    return call.Return();
}

// AgentIncYRot(agent, degrees): turns about the agent's own up axis.
SCRIPT_FUNCTION(AgentIncYRot) {
    Agent* const agent = call.GetAgent(1);
    const float half = call.GetNumber(2) * ScriptAngles::kDegreesToRadians * 0.5f;
    if (agent)
        TurnAgent(*agent, Quaternion(0, std::sin(half), 0, std::cos(half)).Normalize());
    return call.Return();
}

// AgentIncRot(agent, axis, degrees): turns about an axis of the agent's own
// frame. The axis is taken as given: a longer one turns less, but the result
// is still a unit rotation.
SCRIPT_FUNCTION(AgentIncRot) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 axis = PointArgument(call, 2);
    const float half = call.GetNumber(3) * ScriptAngles::kDegreesToRadians * 0.5f;
    const float s = std::sin(half);
    if (agent)
        TurnAgent(*agent, Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half)).Normalize());
    return call.Return();
}

// AgentGetForwardVec(agent [, world]) -> +Z through the rotation
SCRIPT_FUNCTION(AgentGetForwardVec) { return ReturnAgentAxis(call, kAgentForward); }

// AgentGetRightVec(agent [, world]) -> -X through the rotation
SCRIPT_FUNCTION(AgentGetRightVec) { return ReturnAgentAxis(call, kAgentRight); }

// ---- World placement -----------------------------------------------------------------------

// AgentGetWorldPos(agent [, bone]) -> the position in the world
SCRIPT_FUNCTION(AgentGetWorldPos) {
    Agent* const agent = call.GetAgent(1);
    Ptr<Node> bone;
    Node* const node = agent ? TargetNode(call, *agent, 2, bone) : nullptr;
    if (!node)
        return call.ReturnNil();
    return call.ReturnVector3(bone ? node->GetGlobalTransform().mTrans : agent->GetWorldPosition());
}

// AgentSetWorldPos(agent, position)
SCRIPT_FUNCTION(AgentSetWorldPos) { return PlaceAgentNode(call, &Node::SetWorldPosition); }

// AgentGetWorldRot(agent) -> world Euler angles in degrees
SCRIPT_FUNCTION(AgentGetWorldRot) {
    Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnVector3(ScriptAngles::DegreesFromRotation(agent->GetWorldRotation())) : call.ReturnNil();
}

// AgentGetWorldRotQuat(agent) -> the world rotation
SCRIPT_FUNCTION(AgentGetWorldRotQuat) {
    Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnQuaternion(agent->GetWorldRotation()) : call.ReturnNil();
}

// AgentSetWorldRot(agent, degrees)
SCRIPT_FUNCTION(AgentSetWorldRot) {
    Agent* const agent = call.GetAgent(1);
    SetAgentWorldRotation(agent, ScriptAngles::RotationFromDegrees(PointArgument(call, 2)));
    return call.Return();
}

// AgentSetWorldRotFromQuat(agent [, quaternion])
SCRIPT_FUNCTION(AgentSetWorldRotFromQuat) {
    Agent* const agent = call.GetAgent(1);
    SetAgentWorldRotation(agent, QuaternionOrIdentity(call, 2));
    return call.Return();
}

// AgentFacePos(agent, position): yaw and pitch toward the point, no roll.
SCRIPT_FUNCTION(AgentFacePos) { return PlaceAgentNode(call, &Node::LookAt); }

// AgentTurnTowards(agent, degrees per second, position) -> true when the
// agent faces the point after this frame's step about its up axis. A frame
// without time turns nothing and answers false.
SCRIPT_FUNCTION(AgentTurnTowards) {
    Agent* const agent = call.GetAgent(1);
    const float speed = call.GetNumber(2);
    const Vector3 target = PointArgument(call, 3);
    if (!agent || !agent->GetNode())
        return call.ReturnBool(false);
    const float step = speed * ScriptAngles::kDegreesToRadians * FrameTimer::GetFrameTime();
    const Transform world = agent->GetWorldTransform();
    const Vector3 d = world.mRot.Conjugate().Rotate(target - world.mTrans);
    const float yaw = std::atan2(d.x, d.z);
    const bool bFacing = step > std::fabs(yaw);
    const float turn = bFacing ? yaw : (yaw > 0 ? step : yaw < 0 ? -step : 0.0f);
    Quaternion increment;
    increment.SetEuler(0, turn, 0);
    TurnAgent(*agent, increment);
    return call.ReturnBool(bFacing);
}

// ---- Frames ----------------------------------------------------------------------------------

// AgentLocalToWorld(agent, point) -> the point of the agent's frame in the world
SCRIPT_FUNCTION(AgentLocalToWorld) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 point = PointArgument(call, 2);
    return agent ? call.ReturnVector3(agent->GetWorldTransform().TransformPoint(point)) : call.ReturnNil();
}

// AgentWorldToLocal(agent, point) -> the world point in the agent's frame
SCRIPT_FUNCTION(AgentWorldToLocal) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 point = PointArgument(call, 2);
    if (!agent)
        return call.ReturnNil();
    const Transform world = agent->GetWorldTransform();
    return call.ReturnVector3(world.mRot.Conjugate().Rotate(point - world.mTrans));
}

// AgentRotateToWorld(agent, direction)
SCRIPT_FUNCTION(AgentRotateToWorld) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 direction = PointArgument(call, 2);
    return agent ? call.ReturnVector3(agent->GetWorldRotation().Rotate(direction)) : call.ReturnNil();
}

// AgentRotateToLocal(agent, direction)
SCRIPT_FUNCTION(AgentRotateToLocal) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 direction = PointArgument(call, 2);
    return agent ? call.ReturnVector3(agent->GetWorldRotation().Conjugate().Rotate(direction)) : call.ReturnNil();
}

// AgentGetAnglesTo(agent, position [, offset]) -> yaw, pitch in degrees of
// the point seen from the agent (moved by the offset); 0, 0 without an agent
SCRIPT_FUNCTION(AgentGetAnglesTo) {
    Agent* const agent = call.GetAgent(1);
    const Vector3 target = PointArgument(call, 2);
    Vector3 offset = Vector3::Zero;
    if (!call.IsNil(3))
        call.GetVector3(3, offset);
    float yaw = 0, pitch = 0;
    if (agent) {
        const Transform world = agent->GetWorldTransform();
        const Vector3 d = world.mRot.Conjugate().Rotate(target - (world.mTrans + offset));
        const float lengthSquared = d.LengthSquared();
        const float length = lengthSquared < kMathNormalizeEpsilon ? 1.0f : std::sqrt(lengthSquared);
        yaw = std::atan2(d.x, d.z) * ScriptAngles::kRadiansToDegrees;
        pitch = -std::asin(std::clamp(d.y / length, -1.0f, 1.0f)) * ScriptAngles::kRadiansToDegrees;
    }
    call.BeginResults();
    call.PushNumber(yaw);
    call.PushNumber(pitch);
    return call.Results();
}

// AgentDistanceToAgent(agent, agent) -> world distance; 0 when one is missing
SCRIPT_FUNCTION(AgentDistanceToAgent) {
    Agent* const a = call.GetAgent(1);
    Agent* const b = call.GetAgent(2);
    if (!a || !b)
        return call.ReturnNumber(0);
    return call.ReturnNumber((a->GetWorldPosition() - b->GetWorldPosition()).Length());
}

// ---- Screen ----------------------------------------------------------------------------------

// AgentGetCamera(agent) -> the agent of the scene's current camera
SCRIPT_FUNCTION(AgentGetCamera) {
    Camera* const camera = SceneCameraOf(call.GetAgent(1));
    return camera ? call.ReturnAgent(camera->GetAgent().Get()) : call.ReturnNil();
}

// AgentGetScreenPos(agent) -> logical x, y and view depth; zero without a
// camera or render window
SCRIPT_FUNCTION(AgentGetScreenPos) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    Camera* const camera = SceneCameraOf(agent);
    return call.ReturnVector3(camera ? camera->WorldToScreen(agent->GetWorldPosition()) : Vector3::Zero);
}

// AgentGetLogicalScreenPos(agent [, camera agent]): through the camera
// agent's camera when one is given, else the scene's
SCRIPT_FUNCTION(AgentGetLogicalScreenPos) {
    Agent* const agent = call.GetAgent(1);
    Camera* const camera = ChosenCamera(call, 2, agent);
    if (!agent)
        return call.ReturnNil();
    return call.ReturnVector3(camera ? camera->WorldToLogicalScreen(agent->GetWorldPosition()) : Vector3::Zero);
}

// AgentGetSelectionScreenPos(agent) -> where the centre of the selection box
// lands (the agent's position without one)
SCRIPT_FUNCTION(AgentGetSelectionScreenPos) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    Camera* const camera = SceneCameraOf(agent);
    if (!camera)
        return call.ReturnVector3(Vector3::Zero);
    const Selectable* const selectable = Selectable::FindForAgent(agent);
    const Vector3 point = selectable ? agent->GetWorldTransform().TransformPoint(selectable->mBoundingBox.Center())
                                     : agent->GetWorldPosition();
    return call.ReturnVector3(camera->WorldToLogicalScreen(point));
}

// AgentSetWorldPosFromScreenPos(agent, screen [, depth])
SCRIPT_FUNCTION(AgentSetWorldPosFromScreenPos) {
    Agent* const agent = call.GetAgent(1);
    const Vector2 screen = call.GetVector2(2);
    const float depth = call.OptNumber(3, 0.0f);
    if (Camera* const camera = SceneCameraOf(agent))
        MoveToScreenPosition(*agent, *camera, screen, depth);
    return call.Return();
}

// AgentSetWorldPosFromLogicalScreenPos(agent, screen [, depth [, camera agent]])
SCRIPT_FUNCTION(AgentSetWorldPosFromLogicalScreenPos) {
    Agent* const agent = call.GetAgent(1);
    const Vector2 screen = call.GetVector2(2);
    const float depth = call.OptNumber(3, 0.0f);
    Camera* const camera = ChosenCamera(call, 4, agent);
    if (agent && camera)
        MoveToScreenPosition(*agent, *camera, screen, depth);
    return call.Return();
}

// AgentGetWorldPosFromScreenPos(agent, screen [, depth]) -> the world point
// there, at the near clip plane unless a depth is given; the agent stays
SCRIPT_FUNCTION(AgentGetWorldPosFromScreenPos) {
    Agent* const agent = call.GetAgent(1);
    const Vector2 screen = call.GetVector2(2);
    const bool bDepthGiven = !call.IsNil(3);
    const float depth = call.OptNumber(3, 0.0f);
    Camera* const camera = SceneCameraOf(agent);
    if (!camera)
        return call.ReturnNil();
    return call.ReturnVector3(camera->LogicalScreenToWorld(screen, bDepthGiven ? depth : camera->GetNearClip()));
}

// AgentSetWorldPosFromCursorPos(agent): to the point under cursor 0 at the
// agent's view depth
SCRIPT_FUNCTION(AgentSetWorldPosFromCursorPos) {
    Agent* const agent = call.GetAgent(1);
    Camera* const camera = SceneCameraOf(agent);
    Node* const node = agent ? agent->GetNode() : nullptr;
    Vector3 point;
    if (camera && node && PointUnderCursor(*agent, *camera, point)) {
        node->SetWorldPosition(point);
        KeepPlacement(*agent);
    }
    return call.Return();
}

// AgentGetWorldPosFromCursorPos(agent) -> the point under cursor 0 at the
// agent's view depth
SCRIPT_FUNCTION(AgentGetWorldPosFromCursorPos) {
    Agent* const agent = call.GetAgent(1);
    Camera* const camera = SceneCameraOf(agent);
    Vector3 point;
    if (!camera || !PointUnderCursor(*agent, *camera, point))
        return call.ReturnNil();
    return call.ReturnVector3(point);
}

// AgentGetPixelScale(agent) -> the camera's pixel scale at the agent; 1
// without a camera or agent
SCRIPT_FUNCTION(AgentGetPixelScale) {
    Agent* const agent = call.GetAgent(1);
    Camera* const camera = SceneCameraOf(agent);
    return call.ReturnNumber(camera ? camera->GetPixelScale(agent->GetWorldPosition()) : 1.0f);
}

// AgentIsOnScreen(agent) -> whether the selection box is in the camera's view
SCRIPT_FUNCTION(AgentIsOnScreen) {
    Agent* const agent = call.GetAgent(1);
    Camera* const camera = SceneCameraOf(agent);
    const Selectable* const selectable = Selectable::FindForAgent(agent);
    if (!camera || !selectable)
        return call.ReturnBool(false);
    return call.ReturnBool(camera->IsBoxOnScreen(selectable->mBoundingBox, agent->GetWorldTransform(), Vector3::One));
}

// AgentDistanceToScreenPos(agent, position) -> the distance on the screen
// from the position to the outline of the projected selection box: 0 inside
// it (or when the box is wholly behind the camera), +infinity without a
// camera or selection box
SCRIPT_FUNCTION(AgentDistanceToScreenPos) {
    Agent* const agent = call.GetAgent(1);
    Vector3 position = PointArgument(call, 2);
    Camera* const camera = SceneCameraOf(agent);
    const Selectable* const selectable = Selectable::FindForAgent(agent);
    if (!camera || !selectable)
        return call.ReturnNumber(std::numeric_limits<float>::infinity());
    position.z = 0;
    const std::vector<Vector3> points =
        ProjectedBoxEdges(*camera, selectable->mBoundingBox, agent->GetWorldTransform());
    return call.ReturnNumber(DistanceToOutline(points, position));
}

SCRIPT_COLLECTION(AgentSpace,
    SCRIPT_ENTRY(AgentGetPos),
    SCRIPT_ENTRY(AgentSetPos),
    SCRIPT_ENTRY(AgentGetRot),
    SCRIPT_ENTRY(AgentGetQuat),
    SCRIPT_ENTRY(AgentSetRot),
    SCRIPT_ENTRY(AgentSetRotFromQuat),
    SCRIPT_ENTRY(AgentIncYRot),
    SCRIPT_ENTRY(AgentIncRot),
    SCRIPT_ENTRY(AgentGetForwardVec),
    SCRIPT_ENTRY(AgentGetRightVec),
    SCRIPT_ENTRY(AgentGetWorldPos),
    SCRIPT_ENTRY(AgentSetWorldPos),
    SCRIPT_ENTRY(AgentGetWorldRot),
    SCRIPT_ENTRY(AgentGetWorldRotQuat),
    SCRIPT_ENTRY(AgentSetWorldRot),
    SCRIPT_ENTRY(AgentSetWorldRotFromQuat),
    SCRIPT_ENTRY(AgentFacePos),
    SCRIPT_ENTRY(AgentTurnTowards),
    SCRIPT_ENTRY(AgentLocalToWorld),
    SCRIPT_ENTRY(AgentWorldToLocal),
    SCRIPT_ENTRY(AgentRotateToWorld),
    SCRIPT_ENTRY(AgentRotateToLocal),
    SCRIPT_ENTRY(AgentGetAnglesTo),
    SCRIPT_ENTRY(AgentDistanceToAgent),
    SCRIPT_ENTRY(AgentGetCamera),
    SCRIPT_ENTRY(AgentGetScreenPos),
    SCRIPT_ENTRY(AgentGetLogicalScreenPos),
    SCRIPT_ENTRY(AgentGetSelectionScreenPos),
    SCRIPT_ENTRY(AgentSetWorldPosFromScreenPos),
    SCRIPT_ENTRY(AgentSetWorldPosFromLogicalScreenPos),
    SCRIPT_ENTRY(AgentGetWorldPosFromScreenPos),
    SCRIPT_ENTRY(AgentSetWorldPosFromCursorPos),
    SCRIPT_ENTRY(AgentGetWorldPosFromCursorPos),
    SCRIPT_ENTRY(AgentGetPixelScale),
    SCRIPT_ENTRY(AgentIsOnScreen),
    SCRIPT_ENTRY(AgentDistanceToScreenPos))
