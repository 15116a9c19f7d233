#pragma once

// Tables that compute a value for the engine: a script hands one over, the
// engine keeps a registry reference to it, reads its keys and calls its
// "ComputeValue" method. Main thread only, on the engine's script state.

#include "GameEngine/core/String.h"

#include <cstdint>

class PlaybackController;
class ScriptCall;
class MetaClassDescription;

// The registry references a value keeps: its table, and the method's name
// as a string, so that a call finds the method without making the name's
// string again. 0 when none was taken.
struct ScriptValueTableReference {
    int32_t mTable = 0;
    int32_t mMethodName = 0;
};

struct ScriptValueTable {
    String mName;        // "name"
    String mDataType;    // "data_type"
    int64_t mType = 0;   // "type"
    int64_t mBehaviour = 0;   // "behaviour"
    ScriptValueTableReference mReference;
};

// Reads the table argument and takes the references. Missing or mistyped
// keys read as empty text and 0. False (nothing taken) when the argument is
// not a table. The stack is left as it was.
bool ReadScriptValueTable(const ScriptCall& call, int arg, ScriptValueTable& out);
// Calls table:ComputeValue(controller, time) in protected mode and converts
// its last result into `out` of the type; nothing is converted without a
// type, on an error (reported) or without results. The method is looked up
// on every call. The stack is left as it was.
void CallScriptValueTable(const ScriptValueTableReference& reference, PlaybackController* controller, float time,
                          void* out, MetaClassDescription* type);
// Drops the references while the state lives, and clears them.
void ReleaseScriptValueTable(ScriptValueTableReference& reference);
