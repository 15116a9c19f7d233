#pragma once

// The cursor index argument of the Cursor and Rollover script functions.

class Cursor;
class ScriptCall;

// The cursor of the optional index argument `arg` (cursor 0 when it is
// absent or nil). An index that is no number or names no cursor gives null,
// reported under "ScriptError" unless bSilent.
Cursor* ScriptCursorArgument(const ScriptCall& call, int arg, bool bSilent = false);
