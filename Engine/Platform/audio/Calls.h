#pragma once

// Inside the stand-in: how an entry point logs itself with its arguments
// and picks up an injected result (StandIn.h).

#include "Platform/audio/StandIn.h"

#include <sstream>
#include <string>

namespace AudioStandIn {

// Takes one injected result for `call` without logging; false when none.
bool TakeInjection(const std::string& call, FMOD_RESULT& result);

template <class... Args>
std::string DescribeCall(const char* call, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return std::string(call);
    } else {
        std::ostringstream text;
        text << call;
        ((text << ' ' << args), ...);
        return text.str();
    }
}

// Logs "<call> <args...>" and answers the injected result, if any.
template <class... Args>
FMOD_RESULT Enter(const char* call, const Args&... args)
{
    return EnterCall(DescribeCall(call, args...));
}

} // namespace AudioStandIn
