#pragma once

// The Http script functions. The request functions run one text request in
// the background, with a named script function called on the main thread
// with the answer's text, or make the calling script thread wait for the
// answer; the standard headers, when a call asks for them, go only to the
// web service's own address. Two turn script values into JSON text and
// back; six upload and download named documents through the resource
// manager; two give fixed answers.

#include <cstdint>

struct ScriptCollection;

// The time limit of a script request: seconds truncated toward zero, 30 when
// the call gives none.
constexpr int32_t kHttpScriptDefaultTimeoutSeconds = 30;
int32_t HttpScriptTimeoutSeconds(float seconds);

const ScriptCollection& GetScriptCollection_Http();
