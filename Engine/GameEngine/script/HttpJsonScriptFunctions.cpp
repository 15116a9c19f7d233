// The two JSON helpers of the Http functions: script values to JSON text and
// back.

#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptJsonReader.h"
#include "GameEngine/script/ScriptJsonWriter.h"

// The value built from a JSON text; nil for an empty or missing text or one
// that does not parse.
SCRIPT_FUNCTION(HttpParseJson) {
    const String text = call.ToText(1);
    call.BeginResults();
    if (text.empty() || !ScriptJsonReader(call.GetState()).Parse(text)) {
        call.BeginResults();
        call.PushNil();
    }
    return call.Results();
}

// The JSON text of any script value.
SCRIPT_FUNCTION(HttpToJson) {
    ScriptJsonWriter writer;
    return call.ReturnText(writer.ToJson(call.GetState(), 1));
}

SCRIPT_COLLECTION(HttpJson,
    SCRIPT_ENTRY(HttpParseJson),
    SCRIPT_ENTRY(HttpToJson))
