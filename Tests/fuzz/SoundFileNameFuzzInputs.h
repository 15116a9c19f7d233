#pragma once

// What the sound-file-name fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes, up to the first NUL, are a file
// name the audio middleware hands back to the engine. It parses exactly when
// it is two runs of 1 to 16 hexadecimal digits joined by one "/", and a
// parsed name formats back to the same two values.

#include "GameEngine/audio/FmodFileBridge.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace SoundFileNameFuzz {

inline bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool HasNameShape(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash > 16)
        return false;
    const size_t rest = text.size() - slash - 1;
    if (rest == 0 || rest > 16)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != slash && !IsHexDigit(text[i]))
            return false;
    return true;
}

// False when the parser breaks the rule above.
inline bool CheckInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    Symbol location;
    Symbol name;
    const bool parsed = ParseSoundFileName(text.c_str(), location, name);
    if (parsed != HasNameShape(text))
        return false;
    if (!parsed)
        return true;
    if (std::stoull(text.substr(0, text.find('/')), nullptr, 16) != location.GetCRC() ||
        std::stoull(text.substr(text.find('/') + 1), nullptr, 16) != name.GetCRC())
        return false;
    Symbol again;
    Symbol againName;
    return ParseSoundFileName(FormatSoundFileName(location, name).c_str(), again, againName) && again == location &&
           againName == name;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* text : {"abc/12", "ffffffffffffffff/0", "0/0", "ABC/def0", "abc", "1/2/3"})
        seeds.emplace_back(text, text + std::strlen(text));
    return seeds;
}

} // namespace SoundFileNameFuzz
