// The Rollover script functions: the global functions a cursor calls when
// it rolls onto or off an agent, forgetting what was rolled over, and the
// agent's rollover text, and switching its text colours and mesh between
// their rollover values and those of the set the agent was made from.

#include "GameEngine/input/CursorScriptArguments.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// (function name, [cursor index = 0]): nil or "" means no callback; an
// absent name is reported like any other that is no text.
int SetRolloverCallback(const ScriptCall& call, void (Cursor::*setter)(const String&)) {
    const bool bName = call.IsStringValue(1);
    if (!bName && call.Kind(1) != ScriptKind::Nil) {
        call.ArgError(1, "function name expected, got %s", call.KindName(1));
        return call.Return();
    }
    const String name = bName ? call.ToText(1) : String();
    if (Cursor* const cursor = ScriptCursorArgument(call, 2))
        (cursor->*setter)(name);
    return call.Return();
}

// (agent, on): on copies the agent's `rolloverKey` (searched through its
// parents) into `key`; off copies `key` of the set the agent was made from.
// A missing key, or one of another type, changes nothing.
template <class T>
int SwitchAgentKey(const ScriptCall& call, Symbol rolloverKey, Symbol key) {
    Agent* const agent = call.GetAgent(1);
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    if (!props)
        return call.Return();
    const bool bOn = call.ToBool(2);
    const Handle<PropertySet> base = bOn ? Handle<PropertySet>() : agent->GetBaseProperties();
    PropertySet* const source = bOn ? props : base.Get();
    const T* const value = source ? source->FindKeyValueAs<T>(bOn ? rolloverKey : key) : nullptr;
    if (value) {
        const T copy = *value;
        props->SetKeyValue<T>(key, copy);
    }
    return call.Return();
}

} // namespace

// RolloverResetStatus(): the input mapping and every cursor forget their
// agent, without roll-off calls or events.
SCRIPT_FUNCTION(RolloverResetStatus) {
    InputMapper::ForgetRolloverAgent();
    Cursor::ReleaseAllRolloverAgents();
    return call.Return();
}

// RolloverSetRolledOnCallback(function name, [cursor index = 0]).
SCRIPT_FUNCTION(RolloverSetRolledOnCallback) { return SetRolloverCallback(call, &Cursor::SetRolledOnCallback); }

// RolloverSetRolledOffCallback(function name, [cursor index = 0]).
SCRIPT_FUNCTION(RolloverSetRolledOffCallback) { return SetRolloverCallback(call, &Cursor::SetRolledOffCallback); }

// RolloverGetText(agent) -> the agent's "Rollover Text", or nil.
SCRIPT_FUNCTION(RolloverGetText) {
    Agent* const agent = call.GetAgent(1);
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    const String* const text = props ? props->FindKeyValueAs<String>(Rollover::TextKey()) : nullptr;
    return text ? call.ReturnText(*text) : call.ReturnNil();
}

// RolloverEnableTextColor(agent, on).
SCRIPT_FUNCTION(RolloverEnableTextColor) {
    return SwitchAgentKey<Color>(call, Rollover::TextColorKey(), RenderObject_Text2::TextColorKey());
}

// RolloverEnableTextBackgroundColor(agent, on).
SCRIPT_FUNCTION(RolloverEnableTextBackgroundColor) {
    return SwitchAgentKey<Color>(call, Rollover::TextBackgroundColorKey(), RenderObject_Text2::TextBackgroundColorKey());
}

// RolloverEnableRolloverMesh(agent, on).
SCRIPT_FUNCTION(RolloverEnableRolloverMesh) {
    return SwitchAgentKey<Handle<D3DMesh>>(call, Rollover::MeshKey(), RenderObject_Mesh::MeshKey());
}

SCRIPT_COLLECTION(Rollover,
    SCRIPT_ENTRY(RolloverGetText),
    SCRIPT_ENTRY(RolloverEnableTextColor),
    SCRIPT_ENTRY(RolloverEnableTextBackgroundColor),
    SCRIPT_ENTRY(RolloverEnableRolloverMesh),
    SCRIPT_ENTRY(RolloverResetStatus),
    SCRIPT_ENTRY(RolloverSetRolledOnCallback),
    SCRIPT_ENTRY(RolloverSetRolledOffCallback))
