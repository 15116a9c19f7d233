// The Cursor script functions: where the cursors are, whether they are shown
// and follow their mouse, how they look, how the system pointer is confined,
// and what lies under a cursor in the 3D scene. A cursor index argument is
// optional (cursor 0); an index that names no cursor is reported.

#include "GameEngine/input/CursorScriptArguments.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/GameWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMaxScriptCursors = 16;

// Numbers at arguments first..first + count - 1; false (reported) when one is not a number.
bool NumberArguments(const ScriptCall& call, int first, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        const int arg = first + i;
        if (!call.IsNumber(arg)) {
            call.ArgError(arg, "number expected, got %s", call.KindName(arg));
            return false;
        }
        out[i] = call.ToNumber(arg);
    }
    return true;
}

// A flag argument that must be given (nil counts as false).
bool FlagArgument(const ScriptCall& call, int arg, bool& out) {
    if (call.IsNone(arg)) {
        call.ArgError(arg, "boolean expected, got %s", call.KindName(arg));
        return false;
    }
    out = call.ToBool(arg);
    return true;
}

// (x, y, 0) of the indexed cursor's point, nil for no cursor.
int ReturnCursorPoint(const ScriptCall& call, Vector2 (*point)(const Cursor& cursor)) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    if (!cursor)
        return call.ReturnNil();
    const Vector2 position = point(*cursor);
    return call.ReturnVector3(Vector3(position.x, position.y, 0.0f));
}

// Where a ray from the camera ends when it meets nothing.
constexpr float kPointOnAgentRayLength = 10000.0f;

// The scene argument when the call has `sceneArgs` arguments (or more, when
// bOrMore), else the top scene; null (reported) when there is none.
Scene* SceneArgument(const ScriptCall& call, int sceneArgs, bool bOrMore) {
    const int count = call.Count();
    const bool bGiven = bOrMore ? count >= sceneArgs : count == sceneArgs;
    Scene* const scene = bGiven ? call.GetScene(sceneArgs) : Scene::GetTopScene().Get();
    if (!scene)
        call.Error("there is no scene");
    return scene;
}

// The camera of the scene, and its agent when bAgent; null (reported) when
// either is missing.
Camera* SceneCamera(const ScriptCall& call, Scene* scene, bool bAgent) {
    Camera* const camera = scene ? scene->GetCamera() : nullptr;
    if (scene && !camera)
        call.Error("the scene has no camera");
    else if (camera && bAgent && !camera->GetAgent())
        call.Error("the scene's camera has no agent");
    else
        return camera;
    return nullptr;
}

Vector3 CameraOrigin(Camera& camera) {
    Node* const node = camera.GetAgent()->GetNode();
    return node ? node->GetGlobalTransform().mTrans : Vector3(0.0f, 0.0f, 0.0f);
}

Vector3 FirstCursorDirection(Camera& camera) {
    const CursorPoint point = Cursor::GetByIndex(0) ? Cursor::GetByIndex(0)->GetWindowPosition() : CursorPoint();
    return camera.WindowPointToWorldDirection(point.mX, point.mY);
}

} // namespace

// CursorEnableMultiple(on, [count = 1]): cursors are added, never removed.
// A count past the most cursors a game may have (one per mouse and the
// gamepad's, with room to spare) is refused and changes nothing: a script
// asking for millions would otherwise take all memory, or never stop.
SCRIPT_FUNCTION(CursorEnableMultiple) {
    bool bOn = false;
    float count = 1.0f;
    if (!FlagArgument(call, 1, bOn) || !(call.IsNil(2) || NumberArguments(call, 2, 1, &count)))
        return call.Return();
    if (!(count <= float(kMaxScriptCursors))) {
        call.ArgError(2, "at most %d cursors, not %g", int(kMaxScriptCursors), double(count));
        return call.Return();
    }
    Cursor::SetMultipleEnabled(bOn);
    while (float(Cursor::GetCount()) < count) {
        if (!Cursor::Create())
            break;
    }
    return call.Return();
}

// CursorSet(property set, [index]): default and current look; a set that
// does not load changes nothing.
SCRIPT_FUNCTION(CursorSet) {
    const Handle<PropertySet> settings = call.GetHandleOf<PropertySet>(1);
    Cursor* const cursor = ScriptCursorArgument(call, 2);
    if (cursor && !settings.Get())
        call.ArgError(1, "the cursor settings do not load");
    else if (cursor)
        cursor->SetProperties(settings);
    return call.Return();
}

// CursorReset([index]): applies the current properties again.
SCRIPT_FUNCTION(CursorReset) {
    if (Cursor* const cursor = ScriptCursorArgument(call, 1))
        cursor->ApplySettings();
    return call.Return();
}

// CursorGetPos([index]) -> Vector3(x, y, 0), the window position over the
// render window's size.
SCRIPT_FUNCTION(CursorGetPos) {
    return ReturnCursorPoint(call, [](const Cursor& cursor) { return cursor.GetNormalizedPosition(); });
}

// CursorGetDevicePos([index]) -> Vector3(x, y, 0) in window pixels.
SCRIPT_FUNCTION(CursorGetDevicePos) {
    return ReturnCursorPoint(call, [](const Cursor& cursor) {
        const CursorPoint position = cursor.GetWindowPosition();
        return Vector2(float(position.mX), float(position.mY));
    });
}

// CursorSetPos(Vector2, [index]): each component clamped into [0, 1] and
// scaled to the render window, as CursorConfine scales its corners, so that
// CursorGetPos gives it back.
SCRIPT_FUNCTION(CursorSetPos) {
    if (!call.IsTable(1) && !call.IsVector3(1)) {
        call.ArgError(1, "Vector2 expected, got %s", call.KindName(1));
        return call.Return();
    }
    const Vector2 wanted = call.GetVector2(1);
    Cursor* const cursor = ScriptCursorArgument(call, 2);
    if (!cursor)
        return call.Return();
    // NaN clamps to 0.
    const float x = std::isnan(wanted.x) ? 0.0f : std::clamp(wanted.x, 0.0f, 1.0f);
    const float y = std::isnan(wanted.y) ? 0.0f : std::clamp(wanted.y, 0.0f, 1.0f);
    const GameWindow::MousePoint pixel = GameWindow::NormalizedToPixels(Vector2(x, y));
    cursor->SetPosition(pixel.mX, pixel.mY);
    return call.Return();
}

// CursorHide(hide, [index]).
SCRIPT_FUNCTION(CursorHide) {
    bool bHide = false;
    Cursor* const cursor = FlagArgument(call, 1, bHide) ? ScriptCursorArgument(call, 2) : nullptr;
    if (cursor)
        cursor->SetVisible(!bHide);
    return call.Return();
}

// CursorHidden([index]) -> bool; nil, without a report, for no cursor.
SCRIPT_FUNCTION(CursorHidden) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1, true);
    return cursor ? call.ReturnBool(!cursor->IsVisible()) : call.ReturnNil();
}

// CursorEnable(on, [index]): only enabled cursors follow their mouse.
SCRIPT_FUNCTION(CursorEnable) {
    bool bOn = false;
    Cursor* const cursor = FlagArgument(call, 1, bOn) ? ScriptCursorArgument(call, 2) : nullptr;
    if (cursor)
        cursor->SetEnabled(bOn);
    return call.Return();
}

// CursorIsEnabled([index]) -> bool, nil for no cursor.
SCRIPT_FUNCTION(CursorIsEnabled) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    return cursor ? call.ReturnBool(cursor->IsEnabled()) : call.ReturnNil();
}

// CursorSetTexture(texture, [index]): nil empties the texture.
SCRIPT_FUNCTION(CursorSetTexture) {
    const bool bNone = call.IsNil(1);
    const Handle<K3Texture> texture = bNone ? Handle<K3Texture>() : call.GetHandleOf<K3Texture>(1);
    // The reader has reported an argument that names no texture.
    if (bNone || !texture.IsEmpty()) {
        if (Cursor* const cursor = ScriptCursorArgument(call, 2))
            cursor->SetTexture(texture);
    }
    return call.Return();
}

// CursorGetTexture([index]) -> texture, nil for none.
SCRIPT_FUNCTION(CursorGetTexture) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    if (!cursor || cursor->GetTexture().IsEmpty())
        return call.ReturnNil();
    const Handle<K3Texture> texture = cursor->GetTexture();
    return call.ReturnValue(&texture, GetMetaClassDescription<Handle<K3Texture>>());
}

// CursorSetOffset(x, y, [index]).
SCRIPT_FUNCTION(CursorSetOffset) {
    float offset[2] = {};
    Cursor* const cursor = NumberArguments(call, 1, 2, offset) ? ScriptCursorArgument(call, 3) : nullptr;
    if (cursor)
        cursor->SetOffset(offset[0], offset[1]);
    return call.Return();
}

// CursorSetSize(size, [index]).
SCRIPT_FUNCTION(CursorSetSize) {
    float size = 0.0f;
    Cursor* const cursor = NumberArguments(call, 1, 1, &size) ? ScriptCursorArgument(call, 2) : nullptr;
    if (cursor)
        cursor->SetSize(size);
    return call.Return();
}

// CursorSetColor(r, g, b, a, [index]).
SCRIPT_FUNCTION(CursorSetColor) {
    float rgba[4] = {};
    Cursor* const cursor = NumberArguments(call, 1, 4, rgba) ? ScriptCursorArgument(call, 5) : nullptr;
    if (cursor)
        cursor->SetColor(Color(rgba[0], rgba[1], rgba[2], rgba[3]));
    return call.Return();
}

// CursorConfine(): the pointer kept inside the game viewport;
// CursorConfine(bool): true confines, false frees; CursorConfine(Vector2,
// Vector2): kept inside the rectangle of the two normalised corners.
// Nothing happens without a game window.
SCRIPT_FUNCTION(CursorConfine) {
    const int count = call.Count();
    if (count >= 3) {
        call.Report(0, nullptr, "CursorConfine takes at most two arguments, not %d", count);
        return call.Return();
    }
    GameWindow* const window = GameWindow::Get();
    if (!window)
        return call.Return();
    if (count == 0) {
        window->ConfineCursorToWindow(true);
    } else if (count == 1 && call.IsBoolean(1)) {
        window->ConfineCursorToWindow(call.ToBool(1));
    } else if (count == 2 && call.IsTable(1) && call.IsTable(2)) {
        const GameWindow::MousePoint first = GameWindow::NormalizedToPixels(call.GetVector2(1));
        const GameWindow::MousePoint second = GameWindow::NormalizedToPixels(call.GetVector2(2));
        window->ClipCursorToRect(first.mX, first.mY, second.mX, second.mY);
    }
    return call.Return();
}

// CursorSetAtScreenCenter([index]): the middle of the window's viewport.
SCRIPT_FUNCTION(CursorSetAtScreenCenter) {
    Cursor* const cursor = ScriptCursorArgument(call, 1);
    if (!cursor)
        return call.Return();
    const GameWindow* const window = GameWindow::Get();
    if (!window) {
        call.Error("there is no game window");
        return call.Return();
    }
    const Rect viewport = window->GetViewportRect();
    cursor->SetPosition((viewport.right - viewport.left) / 2, (viewport.bottom - viewport.top) / 2);
    return call.Return();
}

// ScreenPosToWorldDir(Vector2, [scene]) -> the unit world direction through
// the normalised viewport point; (0, 0, 0), reported, without scene or camera.
SCRIPT_FUNCTION(ScreenPosToWorldDir) {
    const Vector2 position = call.GetVector2(1);
    Camera* const camera = SceneCamera(call, SceneArgument(call, 2, true), false);
    if (!camera)
        return call.ReturnVector3(Vector3(0.0f, 0.0f, 0.0f));
    Vector2 pixels;
    Camera::LogicalToViewportPixels(pixels, position);
    return call.ReturnVector3(camera->ScreenToWorldDirection(int(pixels.x), int(pixels.y)));
}

// CursorGet3DOrigin([scene]) -> where the ray under the first cursor starts:
// the camera agent's world position; (0, 0, 0), reported, without scene,
// camera or camera agent.
SCRIPT_FUNCTION(CursorGet3DOrigin) {
    Camera* const camera = SceneCamera(call, SceneArgument(call, 1, false), true);
    return call.ReturnVector3(camera ? CameraOrigin(*camera) : Vector3(0.0f, 0.0f, 0.0f));
}

// CursorGet3DDirection([scene]) -> the ray's unit direction through the
// first cursor; (0, 0, 0), reported, as for CursorGet3DOrigin.
SCRIPT_FUNCTION(CursorGet3DDirection) {
    Camera* const camera = SceneCamera(call, SceneArgument(call, 1, false), true);
    return call.ReturnVector3(camera ? FirstCursorDirection(*camera) : Vector3(0.0f, 0.0f, 0.0f));
}

// CursorGetAgent([index]) -> the game-selectable agent under the cursor, or nil.
SCRIPT_FUNCTION(CursorGetAgent) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    const bool bPick = cursor && GameWindow::Get();
    return call.ReturnAgent(bPick ? GameWindow::PickAgentAtCursor(cursor->GetIndex(), true) : nullptr);
}

// CursorGetPointOnAgent(agent) -> where the ray under the first cursor meets
// the agent's selection box, or (0, 0, 0).
SCRIPT_FUNCTION(CursorGetPointOnAgent) {
    const Vector3 none(0.0f, 0.0f, 0.0f);
    Agent* const agent = call.GetAgent(1);
    const Selectable* const selectable = agent ? Selectable::FindForAgent(agent) : nullptr;
    if (!selectable || !selectable->mbGameSelectable)
        return call.ReturnVector3(none);
    Camera* const camera = agent->GetScene() ? agent->GetScene()->GetCamera() : nullptr;
    Node* const node = agent->GetNode();
    if (!camera || !camera->GetAgent() || !node)
        return call.ReturnVector3(none);
    const Vector3 origin = CameraOrigin(*camera);
    const Vector3 end = origin + FirstCursorDirection(*camera) * kPointOnAgentRayLength;
    // The segment in the agent's space, where its box lies.
    const Transform world = node->GetGlobalTransform();
    const Quaternion inverse = world.mRot.Conjugate();
    const Vector3 a = inverse.Rotate(origin - world.mTrans);
    const Vector3 b = inverse.Rotate(end - world.mTrans);
    float fraction = 0.0f;
    Vector3 hit;
    if (!selectable->mBoundingBox.IntersectSegment(a, b, fraction, hit))
        return call.ReturnVector3(none);
    return call.ReturnVector3(world.mRot.Rotate(hit) + world.mTrans);
}

// CursorEnableRelativeMode(on): relative pointer motion is not offered here;
// the argument is read and nothing else happens.
SCRIPT_FUNCTION(CursorEnableRelativeMode) { return call.Return(); }

SCRIPT_COLLECTION(Cursor,
    SCRIPT_ENTRY(CursorConfine),
    SCRIPT_ENTRY(CursorSetAtScreenCenter),
    SCRIPT_ENTRY(ScreenPosToWorldDir),
    SCRIPT_ENTRY(CursorGet3DOrigin),
    SCRIPT_ENTRY(CursorGet3DDirection),
    SCRIPT_ENTRY(CursorGetAgent),
    SCRIPT_ENTRY(CursorGetPointOnAgent),
    SCRIPT_ENTRY(CursorEnableRelativeMode),
    SCRIPT_ENTRY(CursorEnableMultiple),
    SCRIPT_ENTRY(CursorSet),
    SCRIPT_ENTRY(CursorReset),
    SCRIPT_ENTRY(CursorGetPos),
    SCRIPT_ENTRY(CursorGetDevicePos),
    SCRIPT_ENTRY(CursorSetPos),
    SCRIPT_ENTRY(CursorHide),
    SCRIPT_ENTRY(CursorHidden),
    SCRIPT_ENTRY(CursorEnable),
    SCRIPT_ENTRY(CursorIsEnabled),
    SCRIPT_ENTRY(CursorSetTexture),
    SCRIPT_ENTRY(CursorGetTexture),
    SCRIPT_ENTRY(CursorSetOffset),
    SCRIPT_ENTRY(CursorSetSize),
    SCRIPT_ENTRY(CursorSetColor))
