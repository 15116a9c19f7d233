/*
 * Resolves a script argument to a cursor in two steps, a kind check and an index lookup, each with
 * its own error message.
 */
#include "GameEngine/input/CursorScriptArguments.h"

#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptCall.h"

Cursor* ScriptCursorArgument(const ScriptCall& call, int arg, bool bSilent) {
    int32_t index = 0;
    if (!call.IsNil(arg)) {
        if (!call.IsNumber(arg)) {
            if (!bSilent)
                call.ArgError(arg, "cursor index expected, got %s", call.KindName(arg));
            // Leaving before the lookup keeps a bad argument to one report.
            return nullptr;
        }
        index = call.ToInt32(arg);
    }
    Cursor* const cursor = Cursor::GetByIndex(index);
    if (!cursor && !bSilent)
        call.ArgError(arg, "there is no cursor %d", int(index));
    return cursor;
}
