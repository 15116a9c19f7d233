/*
 * Checks both code page conversions with one table that runs the same length rule through each
 * direction: length queries, exact and short buffers, and refused arguments. The table compares
 * return values alone, where 0 stands for a refusal as well as for an empty text. Two calls with
 * spare room then compare the converted text itself.
 */
#include "Platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "a€" with its NUL: 3 UTF-16 units, 5 UTF-8 bytes.
const char kUtf8[] = "a\xE2\x82\xAC";
const char16_t kUtf16[] = u"a\u20AC";

TEST(CodePage, QueriesFitsAndRefusals) {
    const struct Case {
        const char* name;
        uint32_t codePage;
        // -1 takes in the text up to and including its NUL; 1 covers the "a" alone, one unit in
        // both encodings, so one number serves both directions.
        int length;
        int wideRoom;   // 0: a length query
        int byteRoom;
        int toWide;     // MultiByteToWideChar result over kUtf8
        int toBytes;    // WideCharToMultiByte result over kUtf16, same length rule
    } cases[] = {
        {"query with the NUL", Win32::CP_UTF8, -1, 0, 0, 3, 5},
        {"query without the NUL", Win32::CP_UTF8, 1, 0, 0, 1, 1},
        {"exact room", Win32::CP_UTF8, -1, 3, 5, 3, 5},
        {"one unit short", Win32::CP_UTF8, -1, 2, 4, 0, 0},
        {"empty text", Win32::CP_UTF8, 0, 64, 64, 0, 0},
        {"negative length", Win32::CP_UTF8, -2, 64, 64, 0, 0},
        {"unknown code page", 1252, -1, 64, 64, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t wide[64];
        char bytes[64];
        EXPECT_EQ(Win32::MultiByteToWideChar(c.codePage, 0, kUtf8, c.length, c.wideRoom ? wide : nullptr, c.wideRoom),
                  c.toWide);
        EXPECT_EQ(Win32::WideCharToMultiByte(c.codePage, 0, kUtf16, c.length, c.byteRoom ? bytes : nullptr, c.byteRoom),
                  c.toBytes);
    }
    char16_t wide[4] = {};
    ASSERT_EQ(Win32::MultiByteToWideChar(Win32::CP_UTF8, 0, kUtf8, -1, wide, 4), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(kUtf16, 3));
    char bytes[8] = {};
    ASSERT_EQ(Win32::WideCharToMultiByte(Win32::CP_UTF8, 0, kUtf16, -1, bytes, 8), 5);
    EXPECT_EQ(std::string(bytes, 5), std::string(kUtf8, 5));
}

} // namespace
