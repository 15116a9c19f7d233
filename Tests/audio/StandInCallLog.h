#pragma once

// Reading the audio stand-in's call log: the middleware's name of a file
// the engine opens, and whether a call was logged with a part of its text.

#include "GameEngine/meta/Symbol.h"
#include "Platform/audio/StandIn.h"

#include <cstdio>
#include <string>

namespace SoundTest {

// The location's and the sound's Symbols in hexadecimal, as the file bridge
// names a file to the middleware.
inline std::string MiddlewareName(const char* location, const char* name) {
    char text[48];
    std::snprintf(text, sizeof text, "%llx/%llx", (unsigned long long)Symbol(location).GetCRC(),
                  (unsigned long long)Symbol(name).GetCRC());
    return text;
}

inline bool Logged(const char* call, const std::string& part) {
    for (const std::string& entry : AudioStandIn::CallsOf(call))
        if (entry.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace SoundTest
