/*
 * Converts text between UTF-8 or another code page and UTF-16 by calling the Windows conversion
 * twice, first to measure and then to write. A conversion that fails or writes a different length
 * than measured gives an empty result.
 */
#include "GameEngine/core/WideString.h"

#include "GameEngine/core/EngineHeap.h"

#include <climits>

WideStringBuffer::WideStringBuffer(const String& text, uint32_t codePage) {
    // Keeps the length plus its NUL within an int.
    if (text.size() >= size_t(INT_MAX))
        return;
    // The length with the NUL: the String's own terminator is converted too.
    const int length = int(text.size()) + 1;
    const int units = Win32::MultiByteToWideChar(codePage, 0, text.c_str(), length, nullptr, 0);
    if (units <= 0)
        return;
    char16_t* target = inlineBuffer;
    if (uint32_t(units) > kInlineUnits) {
        if (uint64_t(units) * 2 > UINT32_MAX)
            return;
        target = static_cast<char16_t*>(EngineHeap::Alloc(uint32_t(units) * 2, 16));
        if (!target)
            return;
    }
    if (Win32::MultiByteToWideChar(codePage, 0, text.c_str(), length, target, units) != units) {
        if (target != inlineBuffer)
            EngineHeap::Free(target);
        return;
    }
    // Set only after a full conversion, so every earlier return leaves the buffer empty.
    count = uint32_t(units);
    pointer = target;
}

WideStringBuffer::~WideStringBuffer() {
    if (IsHeld())
        EngineHeap::Free(pointer);
    count = 0;
    pointer = nullptr;
}

String WideToUtf8(const char16_t* text) {
    if (!text)
        return String::EmptyString;
    const int bytes = Win32::WideCharToMultiByte(Win32::CP_UTF8, 0, text, -1, nullptr, 0);
    // The size includes the NUL, so 1 is empty text and 0 a failure; "abc" measures 4 and is
    // trimmed to 3.
    if (bytes <= 1)
        return String::EmptyString;
    String out(size_t(bytes), '\0');
    if (Win32::WideCharToMultiByte(Win32::CP_UTF8, 0, text, -1, out.data(), bytes) != bytes)
        return String::EmptyString;
    out.resize(size_t(bytes) - 1);   // the NUL
    return out;
}

bool FileTimeIsLater(const FileTime& a, const FileTime& b) {
    // The high half must outweigh the low one: high 1, low 0 is later than high 0, low 0xFFFFFFFF.
    const uint64_t first = uint64_t(a.dwHighDateTime) << 32 | a.dwLowDateTime;
    const uint64_t second = uint64_t(b.dwHighDateTime) << 32 | b.dwLowDateTime;
    return second > first;
}
