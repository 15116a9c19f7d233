#pragma once

// Copies a text into a fixed buffer, cut at a UTF-8 character boundary when
// it does not fit; answers the bytes kept.

#include <cstddef>
#include <cstring>

inline size_t CopyTextCut(char* buffer, size_t bufferSize, const char* text) {
    size_t kept = text ? std::strlen(text) : 0;
    if (kept >= bufferSize) {
        kept = bufferSize - 1;
        while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
            --kept;
    }
    if (kept > 0)
        std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
    return kept;
}
