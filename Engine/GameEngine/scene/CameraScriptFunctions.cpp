// The Camera script functions: switching and stacking a camera agent's
// camera on its scene's own camera layer, its field of view, conversions
// between the world and the screen through it, and the settings of the
// agent's navigation camera.
//
// The first argument is always the camera agent. Screen positions are
// fractions of the viewport, (0.5, 0.5) its centre, with the view depth as z.
// The navigation-camera setters only write the agent's "NavCam - ..." keys:
// the navigation camera follows its keys through their callbacks, and an
// agent without one simply keeps the values.

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>

namespace {

// The camera the agent holds; a missing one is reported. Null also when the
// agent did not resolve (GetAgent reported that).
Camera* ReportedCameraOf(const ScriptCall& call, const Agent* agent) {
    if (!agent)
        return nullptr;
    Camera* const camera = Camera::FindForAgent(agent);
    if (!camera)
        call.Error("agent %s has no camera", agent->GetName().c_str());
    return camera;
}

Camera* ReportedCamera(const ScriptCall& call) { return ReportedCameraOf(call, call.GetAgent(1)); }

// The camera of a silently resolved agent, or null.
Camera* SilentCamera(const ScriptCall& call) { return Camera::FindForAgent(call.ToAgent(1)); }

// Writes one navigation-camera key on the agent's own set.
template <class T>
void WriteNavKey(Agent* agent, const char* key, const T& value) {
    if (PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr)
        properties->SetKeyValue(Symbol(key), value);
}

// The navigation-camera modes scripts may name, in their order: value
// 1 + index. The other values are reached through the key alone.
constexpr const char* kNavModeNames[] = {
    "eNone", "eLookAt", "eOrbit", "eAnimation_Track", "eAnimation_Time", "eAnimation_Pos_ProceduralLookAt",
};

// x, y, z from arguments 2 to 4.
Vector3 CoordinateArguments(const ScriptCall& call) {
    return Vector3(call.GetNumber(2), call.GetNumber(3), call.GetNumber(4));
}

} // namespace

// CameraActivate(agent): the agent's camera becomes the only one of its
// scene's own layer, and the next frame is not drawn from a half-made view
SCRIPT_FUNCTION(CameraActivate) {
    Agent* const agent = call.GetAgent(1);
    Camera* const camera = ReportedCameraOf(call, agent);
    Scene* const scene = camera ? agent->GetScene() : nullptr;
    if (!scene)
        return call.Return();
    scene->SetSceneCamera(camera);
    if (SceneFrameService* const frame = Service<SceneFrameService>::Get())
        frame->RaiseRenderSkipCount(1);
    return call.Return();
}

// CameraPush(agent): the agent's camera goes on top of its scene's own layer;
// its "Camera Push" key is left as it is
SCRIPT_FUNCTION(CameraPush) {
    Agent* const agent = call.GetAgent(1);
    if (Camera* const camera = ReportedCameraOf(call, agent))
        if (Scene* const scene = agent->GetScene())
            scene->PushCamera(camera);
    return call.Return();
}

// CameraPop(agent): the agent's camera leaves its scene's own layer wherever
// it stands there
SCRIPT_FUNCTION(CameraPop) {
    Agent* const agent = call.GetAgent(1);
    if (Camera* const camera = ReportedCameraOf(call, agent))
        if (Scene* const scene = agent->GetScene())
            scene->RemoveCamera(camera);
    return call.Return();
}

// CameraGetScreenPosFromWorldPos(agent, position) -> the screen position
// and depth seen through the agent's camera; nil without one
SCRIPT_FUNCTION(CameraGetScreenPosFromWorldPos) {
    Vector3 world = Vector3::Zero;
    call.GetVector3(2, world);
    Camera* const camera = ReportedCamera(call);
    if (!camera)
        return call.ReturnNil();
    return call.ReturnVector3(camera->WorldToScreen(world));
}

// CameraGetLogicalScreenPos(agent, position) -> the same; the zero vector,
// silently, without an agent or camera
SCRIPT_FUNCTION(CameraGetLogicalScreenPos) {
    Vector3 world = Vector3::Zero;
    call.ToVector3(2, world);
    Camera* const camera = SilentCamera(call);
    return call.ReturnVector3(camera ? camera->WorldToScreen(world) : Vector3::Zero);
}

// CameraGetWorldPosFromLogicalScreenPos(agent, screen, depth) -> the point
// under the screen position at the depth, never nearer than the near clip
// plane; the zero vector, silently, without an agent or camera
SCRIPT_FUNCTION(CameraGetWorldPosFromLogicalScreenPos) {
    const Vector2 screen = call.GetVector2(2);
    const float depth = call.OptNumber(3, 0);
    Camera* const camera = SilentCamera(call);
    if (!camera)
        return call.ReturnVector3(Vector3::Zero);
    return call.ReturnVector3(camera->LogicalScreenToWorld(screen, std::max(depth, camera->GetNearClip())));
}

// CameraGetFOV(agent) -> the field of view times its scale, as the camera
// holds them now; 0 without a camera
SCRIPT_FUNCTION(CameraGetFOV) {
    const Camera* const camera = ReportedCamera(call);
    return call.ReturnNumber(camera ? camera->GetEffectiveFieldOfView() : 0.0f);
}

// CameraSetFOV(agent, degrees): the camera's own field of view; the agent's
// "Field of View" key keeps its value and overrides this when it changes
SCRIPT_FUNCTION(CameraSetFOV) {
    const float value = call.GetNumber(2);
    if (Camera* const camera = ReportedCamera(call))
        camera->SetFieldOfView(value);
    return call.Return();
}

// CameraSettle(agent [, settle]): the navigation camera's settle request;
// the flag counts only with exactly two arguments, else the request is made
SCRIPT_FUNCTION(CameraSettle) {
    const bool bSettle = call.Count() == 2 ? call.ToBool(2) : true;
    if (NavCam* const navCam = NavCam::FindForAgent(call.GetAgent(1)))
        navCam->Settle(bSettle);
    return call.Return();
}

// CameraGetSettled(agent) -> false only while the agent's navigation camera
// is still moving to its goal
SCRIPT_FUNCTION(CameraGetSettled) {
    const NavCam* const navCam = NavCam::FindForAgent(call.GetAgent(1));
    return call.ReturnBool(!navCam || !navCam->IsMoving());
}

// CameraSetNavTarget(agent, target): the target agent's name
SCRIPT_FUNCTION(CameraSetNavTarget) {
    Agent* const agent = call.GetAgent(1);
    const Agent* const target = call.GetAgent(2);
    if (agent && target)
        WriteNavKey(agent, "NavCam - Target Agent", String(target->GetName()));
    return call.Return();
}

// CameraSetNavTargetOffset(agent, x, y, z)
SCRIPT_FUNCTION(CameraSetNavTargetOffset) {
    WriteNavKey(call.GetAgent(1), "NavCam - Target Offset", CoordinateArguments(call));
    return call.Return();
}

// CameraSetNavHome(agent, x, y, z)
SCRIPT_FUNCTION(CameraSetNavHome) {
    WriteNavKey(call.GetAgent(1), "NavCam - Home Position", CoordinateArguments(call));
    return call.Return();
}

// CameraSetNavMode(agent, name): the mode of that exact name; an unknown
// name (letter case counts) writes nothing
SCRIPT_FUNCTION(CameraSetNavMode) {
    Agent* const agent = call.GetAgent(1);
    const String name = call.GetText(2);
    const auto* const found = std::find_if(std::begin(kNavModeNames), std::end(kNavModeNames),
                                           [&name](const char* known) { return name == known; });
    if (found == std::end(kNavModeNames)) {
        call.ArgError(2, "no navigation camera mode is named %s", name.c_str());
        return call.Return();
    }
    NavCam::EnumMode mode;
    mode.mVal = int32_t(NavCam::EnumMode::eNone + (found - std::begin(kNavModeNames)));
    WriteNavKey(agent, "NavCam - Mode", mode);
    return call.Return();
}

// CameraSetNavResetOnActivate(agent, reset)
SCRIPT_FUNCTION(CameraSetNavResetOnActivate) {
    WriteNavKey(call.GetAgent(1), "NavCam - Reset on Activate", call.ToBool(2));
    return call.Return();
}

SCRIPT_COLLECTION(Camera,
    SCRIPT_ENTRY(CameraActivate),
    SCRIPT_ENTRY(CameraPush),
    SCRIPT_ENTRY(CameraPop),
    SCRIPT_ENTRY(CameraGetScreenPosFromWorldPos),
    SCRIPT_ENTRY(CameraGetLogicalScreenPos),
    SCRIPT_ENTRY(CameraGetWorldPosFromLogicalScreenPos),
    SCRIPT_ENTRY(CameraGetFOV),
    SCRIPT_ENTRY(CameraSetFOV),
    SCRIPT_ENTRY(CameraSettle),
    SCRIPT_ENTRY(CameraGetSettled),
    SCRIPT_ENTRY(CameraSetNavTarget),
    SCRIPT_ENTRY(CameraSetNavTargetOffset),
    SCRIPT_ENTRY(CameraSetNavHome),
    SCRIPT_ENTRY(CameraSetNavMode),
    SCRIPT_ENTRY(CameraSetNavResetOnActivate))
