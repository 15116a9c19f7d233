// The Agent script functions that pick agents on the screen, test their
// selection boxes against each other, and read and change how an agent is
// shown: its lighting groups and its mesh's blending. Picks and hit tests
// are the selection module's; an agent without one, or an argument that
// names no agent, gives the neutral answer without a report.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cmath>

namespace {

// One past the largest pixel coordinate an int32_t holds.
constexpr float kPixelLimit = 2147483648.0f;

Symbol SelectionGameSelectableKey() {
    static const Symbol key("Game Selectable");
    return key;
}

Symbol RenderLightingGroupsKey() {
    static const Symbol key("Render Lighting Groups");
    return key;
}

Selectable* SelectableArgument(const ScriptCall& call, int arg) {
    return Selectable::FindForAgent(call.ToAgent(arg));
}

// The pick arguments after the screen position: only game-selectable
// agents unless argument 2 is false, and a scene when argument 3 names one.
struct PickOptions {
    bool mbGameOnly;
    const Scene* mpScene;
};

PickOptions ReadPickOptions(const ScriptCall& call) {
    return {call.OptBool(2, true), call.IsNil(3) ? nullptr : call.GetScene(3)};
}

Agent* AgentOf(const Selectable* selectable) { return selectable ? selectable->GetAgent().Get() : nullptr; }

// The test of the selection boxes of arguments 1 and 2, each placed by its
// agent's world transform; false when either has none.
using PlacedBoxTest = bool (*)(const BoundingBox&, const Transform&, const BoundingBox&, const Transform&);
int ReturnPlacedBoxTest(ScriptCall& call, PlacedBoxTest test) {
    Selectable* const a = SelectableArgument(call, 1);
    Selectable* const b = SelectableArgument(call, 2);
    if (!a || !b)
        return call.ReturnBool(false);
    return call.ReturnBool(test(a->mBoundingBox, a->GetAgent()->GetWorldTransform(), b->mBoundingBox,
                                b->GetAgent()->GetWorldTransform()));
}

// Cursor 0 in render-window pixels; false without a cursor.
bool GetCursorPixel(CursorPoint& out) {
    const Cursor* const cursor = Cursor::GetByIndex(0);
    if (!cursor)
        return false;
    out = cursor->GetWindowPosition();
    return true;
}

} // namespace

// AgentAtCursorPos() -> the game-selectable agent under cursor 0, or nil
SCRIPT_FUNCTION(AgentAtCursorPos) {
    CursorPoint pixel;
    if (!GetCursorPixel(pixel))
        return call.ReturnNil();
    return call.ReturnAgent(AgentOf(Selectable::PickAtPixel(pixel.mX, pixel.mY, true, nullptr)));
}

// AgentAtScreenPos(position, selectable only, scene) -> agent or nil: the
// viewport fraction taken to the render window's pixels
SCRIPT_FUNCTION(AgentAtScreenPos) {
    const Vector2 position = call.GetVector2(1);
    const PickOptions options = ReadPickOptions(call);
    const ViewportExtent size = GetViewportSize();
    const ViewportExtent offset = GetViewportOffset();
    const float x = float(size.mX) * position.x + float(offset.mX);
    const float y = float(size.mY) * position.y + float(offset.mY);
    // A position past the pixels an integer holds (or not a number) picks nothing.
    if (!(std::fabs(x) < kPixelLimit) || !(std::fabs(y) < kPixelLimit))
        return call.ReturnNil();
    return call.ReturnAgent(
        AgentOf(Selectable::PickAtPixel(int32_t(x), int32_t(y), options.mbGameOnly, options.mpScene)));
}

// AgentAtLogicalScreenPos(position, selectable only, scene) -> agent or nil
SCRIPT_FUNCTION(AgentAtLogicalScreenPos) {
    const Vector2 position = call.GetVector2(1);
    const PickOptions options = ReadPickOptions(call);
    return call.ReturnAgent(
        AgentOf(Selectable::PickAtLogical(position.x, position.y, options.mbGameOnly, options.mpScene)));
}

// AgentsAtLogicalScreenPos(position, selectable only, scene) -> every agent
// hit there, nearest first; nil when none is
SCRIPT_FUNCTION(AgentsAtLogicalScreenPos) {
    const Vector2 position = call.GetVector2(1);
    const PickOptions options = ReadPickOptions(call);
    Selectable::HitList hits;
    Selectable::PickAllAtLogical(hits, position.x, position.y, options.mbGameOnly, options.mpScene);
    std::vector<Agent*> agents;
    for (const Selectable::Hit& hit : hits) {
        if (Agent* const agent = AgentOf(hit.mpSelectable.Get()))
            agents.push_back(agent);
    }
    if (agents.empty())
        return call.ReturnNil();
    return call.ReturnArray(int32_t(agents.size()), [&](int32_t i) { call.PushAgent(agents[size_t(i)]); });
}

// AgentIsUnderCursor(agent) -> bool
SCRIPT_FUNCTION(AgentIsUnderCursor) {
    Selectable* const selectable = SelectableArgument(call, 1);
    CursorPoint pixel;
    return call.ReturnBool(selectable && GetCursorPixel(pixel) && selectable->HitTestPixel(pixel.mX, pixel.mY));
}

// IsAgentAtLogicalScreenPos(agent, position) -> bool
SCRIPT_FUNCTION(IsAgentAtLogicalScreenPos) {
    Selectable* const selectable = SelectableArgument(call, 1);
    const Vector2 position = call.GetVector2(2);
    return call.ReturnBool(selectable && selectable->HitTestLogical(position.x, position.y));
}

// AgentSelectionIsOccluded(agent) -> bool
SCRIPT_FUNCTION(AgentSelectionIsOccluded) {
    Selectable* const selectable = SelectableArgument(call, 1);
    return call.ReturnBool(selectable && selectable->IsSelectionOccluded());
}

// AgentSetSelectable(agent, value): the agent's "Game Selectable" key, as a
// property write from a script stores it
SCRIPT_FUNCTION(AgentSetSelectable) {
    Agent* const agent = call.ToAgent(1);
    if (PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr)
        call.SetPropertyValue(props, SelectionGameSelectableKey(), 2);
    return call.Return();
}

// AgentCollide(agent, agent) -> whether the placed selection boxes overlap
SCRIPT_FUNCTION(AgentCollide) { return ReturnPlacedBoxTest(call, &BoundingBox::IntersectsOriented); }

// AgentContaining(agent, agent) -> whether the second placed box lies wholly
// inside the first
SCRIPT_FUNCTION(AgentContaining) { return ReturnPlacedBoxTest(call, &BoundingBox::ContainsOriented); }

// AgentGetSelectionCenter(agent, world) -> the box's centre in the agent's
// frame, or in the world when given exactly two arguments, the second true
SCRIPT_FUNCTION(AgentGetSelectionCenter) {
    Selectable* const selectable = SelectableArgument(call, 1);
    const bool bWorld = call.Count() == 2 && call.ToBool(2);
    if (!selectable)
        return call.ReturnNil();
    const Vector3 centre = selectable->mBoundingBox.Center();
    if (!bWorld)
        return call.ReturnVector3(centre);
    return call.ReturnVector3(selectable->GetAgent()->GetWorldTransform().TransformPoint(centre));
}

// AgentGetCorner(agent, corner) -> a corner of the box in the agent's frame:
// bits 0, 1 and 2 of the corner pick the smaller x, y and z, clear the larger
SCRIPT_FUNCTION(AgentGetCorner) {
    Selectable* const selectable = SelectableArgument(call, 1);
    const int32_t corner = call.ToInt32(2);
    if (!selectable)
        return call.ReturnVector3(Vector3::Zero);
    const BoundingBox& box = selectable->mBoundingBox;
    return call.ReturnVector3({corner & 1 ? box.mMin.x : box.mMax.x, corner & 2 ? box.mMin.y : box.mMax.y,
                               corner & 4 ? box.mMin.z : box.mMax.z});
}

// AgentSetLightingForAllTextures(agent, group): every part of the agent's
// "Render Lighting Groups" is lit by the named group; nothing when the
// agent's sets hold no such key
SCRIPT_FUNCTION(AgentSetLightingForAllTextures) {
    Agent* const agent = call.ToAgent(1);
    const Symbol group(call.ToText(2));
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    Map<Symbol, Symbol> groups;
    if (!props || !props->GetKeyValue(RenderLightingGroupsKey(), groups))
        return call.Return();
    for (auto& entry : groups)
        entry.second = group;
    props->SetKeyValue(RenderLightingGroupsKey(), groups);
    return call.Return();
}

// AgentHasAlphaBlendedTexture(agent) -> whether the agent's mesh blends by alpha
SCRIPT_FUNCTION(AgentHasAlphaBlendedTexture) {
    const Agent* const agent = call.ToAgent(1);
    const Node* const node = agent ? agent->GetNode() : nullptr;
    RenderObject_Mesh* const mesh = node ? node->GetObjData<RenderObject_Mesh>() : nullptr;
    return call.ReturnBool(mesh && mesh->HasAlphaBlendedTexture());
}

SCRIPT_COLLECTION(AgentSelection,
    SCRIPT_ENTRY(AgentAtCursorPos),
    SCRIPT_ENTRY(AgentAtScreenPos),
    SCRIPT_ENTRY(AgentAtLogicalScreenPos),
    SCRIPT_ENTRY(AgentsAtLogicalScreenPos),
    SCRIPT_ENTRY(AgentIsUnderCursor),
    SCRIPT_ENTRY(IsAgentAtLogicalScreenPos),
    SCRIPT_ENTRY(AgentSelectionIsOccluded),
    SCRIPT_ENTRY(AgentSetSelectable),
    SCRIPT_ENTRY(AgentCollide),
    SCRIPT_ENTRY(AgentContaining),
    SCRIPT_ENTRY(AgentGetSelectionCenter),
    SCRIPT_ENTRY(AgentGetCorner),
    SCRIPT_ENTRY(AgentSetLightingForAllTextures),
    SCRIPT_ENTRY(AgentHasAlphaBlendedTexture))
