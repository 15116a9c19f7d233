#pragma once

// The script functions that send web requests: each runs one text request in
// the background, with a named script function called on the main thread
// with the answer's text, or makes the calling script thread wait for the
// answer. The standard headers, when a call asks for them, go only to the
// web service's own address.

#include <cstdint>

struct ScriptCollection;

// The time limit of a script request: seconds truncated toward zero, 30 when
// the call gives none.
constexpr int32_t kHttpScriptDefaultTimeoutSeconds = 30;
int32_t HttpScriptTimeoutSeconds(float seconds);

const ScriptCollection& GetScriptCollection_HttpRequests();
