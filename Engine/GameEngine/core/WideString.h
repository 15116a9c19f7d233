#pragma once

// UTF-16 copies of engine text for the Windows calls that take it, and the
// way back. UTF-16 units are char16_t: wchar_t is 32 bits here.

#include "GameEngine/core/String.h"
#include "Platform/win32/CodePage.h"

#include <cstdint>

// A temporary UTF-16 copy of a String for one call: inline when it fits
// 260 units with its NUL, else in engine-heap storage. After a failure
// count is 0 and pointer null.
class WideStringBuffer {
public:
    static constexpr uint32_t kInlineUnits = 260;

    explicit WideStringBuffer(const String& text, uint32_t codePage = Win32::CP_UTF8);
    ~WideStringBuffer();
    WideStringBuffer(const WideStringBuffer&) = delete;
    WideStringBuffer& operator=(const WideStringBuffer&) = delete;

    bool IsHeld() const { return pointer != nullptr && pointer != inlineBuffer; }

    uint32_t count = 0;   // units including the NUL
    char16_t* pointer = nullptr;
    char16_t inlineBuffer[kInlineUnits];
};

// The UTF-8 String of NUL-terminated UTF-16 text; the empty String when the
// text is null or cannot be converted.
String WideToUtf8(const char16_t* text);

// A file time as the Windows calls give it: 100-ns ticks since 1601 in two
// 32-bit halves.
struct FileTime {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// True when b is later than a.
bool FileTimeIsLater(const FileTime& a, const FileTime& b);
