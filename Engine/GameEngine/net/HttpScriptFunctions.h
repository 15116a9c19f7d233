#pragma once

// The script functions that send web requests: each runs one text request in
// the background, with a named script function called on the main thread
// with the answer's text, or makes the calling script thread wait for the
// answer. The standard headers, when a call asks for them, go only to the
// web service's own address.

#include "GameEngine/net/HttpTypes.h"

#include <cstdint>

struct ScriptCollection;

// Where a request function finds its arguments (positions from 1, 0 for
// none) and what it sends.
struct HttpScriptRequestForm {
    HttpMethod mMethod;
    int mUrlArg;
    int mCallbackArg;
    int mTimeoutArg;
    int mBodyArg;
    int mHeaderTableArg;
    // The standard headers go when the call has at least this many
    // arguments, whatever the last one is; 0 for never.
    int mStandardHeadersFromCount;
    bool mbWaits;
};

// The time limit of a script request: seconds truncated toward zero, 30 when
// the call gives none.
constexpr int32_t kHttpScriptDefaultTimeoutSeconds = 30;
int32_t HttpScriptTimeoutSeconds(float seconds);

const ScriptCollection& GetScriptCollection_HttpRequests();
