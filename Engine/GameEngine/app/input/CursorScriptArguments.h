#pragma once

// The cursor index argument of the Cursor and Rollover script functions.

class Cursor;
struct lua_State;

// The cursor of the optional index argument at `slot` (cursor 0 when it is
// absent or nil). An index that is no number or names no cursor gives null,
// reported under "ScriptError" unless bSilent.
Cursor* ScriptCursorArgument(lua_State* L, int slot, bool bSilent = false);
