// The Rollover script functions built so far: the global functions a cursor
// calls when it rolls onto or off an agent, and forgetting what the cursors
// rolled over. The agent text, colour and mesh switches arrive with the
// agents' text and mesh objects.

#include "GameEngine/input/CursorScriptArguments.h"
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

} // namespace

// RolloverResetStatus(): every cursor forgets its agent without a roll-off.
// The input mapping's own rolled-over agent is forgotten here too once the
// mappers report rollover events.
SCRIPT_FUNCTION(RolloverResetStatus) {
    Cursor::ReleaseAllRolloverAgents();
    return call.Return();
}

// RolloverSetRolledOnCallback(function name, [cursor index = 0]).
SCRIPT_FUNCTION(RolloverSetRolledOnCallback) { return SetRolloverCallback(call, &Cursor::SetRolledOnCallback); }

// RolloverSetRolledOffCallback(function name, [cursor index = 0]).
SCRIPT_FUNCTION(RolloverSetRolledOffCallback) { return SetRolloverCallback(call, &Cursor::SetRolledOffCallback); }

SCRIPT_COLLECTION(Rollover,
    SCRIPT_ENTRY(RolloverResetStatus),
    SCRIPT_ENTRY(RolloverSetRolledOnCallback),
    SCRIPT_ENTRY(RolloverSetRolledOffCallback))
