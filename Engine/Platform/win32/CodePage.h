#pragma once

// Text conversion between code pages and UTF-16, shaped like the Windows
// calls. Only UTF-8 is known. A broken sequence becomes U+FFFD in either
// direction (UTF-8 that is malformed, UTF-16 with an unpaired surrogate).

#include <cstdint>

namespace Win32 {

constexpr uint32_t CP_UTF8 = 65001;

// `length` -1 means the text runs to its NUL, which is converted too. With
// `outCount` 0 the result is the number of units the conversion needs and
// nothing is written. Otherwise the units written, or 0 when they do not
// fit (nothing useful is left in `out`). 0 also for an unknown code page,
// a null text or a negative length other than -1.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* text, int length, char16_t* out,
                        int outCount);
// The same rules, from UTF-16 to the code page's bytes.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int length, char* out,
                        int outCount);

} // namespace Win32
