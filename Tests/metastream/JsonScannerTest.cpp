// The quick JSON scanner against yajl: each document is either taken, with
// the very events yajl gives, or left to yajl.

#include "../fuzz/JsonFuzzInputs.h"

#include <gtest/gtest.h>

namespace {

using Result = JSONScanner::Result;

struct ScanCase {
    const char* text;
    Result expected;
};

} // namespace

TEST(JsonScanner, TakesPlainJsonAndLeavesTheRestToYajl) {
    const ScanCase cases[] = {
        {R"({"1":[true,false,null],"2":{"3":"x"}})", Result::Done},
        {" \t\r\n[ 1 , -2 ,0, -0 ]\n", Result::Done},
        {"[123456789012345678,-123456789012345678]", Result::Done},  // 18 digits
        {"[1.5,-0.0,2e3,2E-3,1.25e+2,0.1,4.9e-324]", Result::Done},
        {R"(["a\"b\\c\/d\b\f\n\r\t","\u0041\u00e9\u20ac","\ud83d\ude00","\u0000"])", Result::Done},
        {"\"\xf4\x8f\xbe\x80 raw \xff\"", Result::Done},   // no UTF-8 check, as yajl is set up
        {"{}", Result::Done},
        {"[]", Result::Done},
        {"7", Result::Done},
        {R"({"":{"":[]}})", Result::Done},
        // Left to yajl, which takes these...
        {"[1234567890123456789]", Result::GaveUp},    // 19 digits: yajl's overflow rules
        {"[1e-400]", Result::GaveUp},                 // underflow
        {"[1] // comment", Result::GaveUp},
        {"[1 /* comment */ ]", Result::GaveUp},
        {"\v[1]\f", Result::GaveUp},                   // yajl's other whitespace
        {R"(["\ud800"])", Result::GaveUp},            // lone surrogates
        {R"(["\udc00"])", Result::GaveUp},
        {R"(["\ud800\u0041"])", Result::GaveUp},
        // ...and refuses these.
        {"", Result::GaveUp},
        {"  ", Result::GaveUp},
        {"[1,]", Result::GaveUp},
        {"{\"a\":1,}", Result::GaveUp},
        {"{\"a\" 1}", Result::GaveUp},
        {"{1:1}", Result::GaveUp},
        {"[01]", Result::GaveUp},
        {"[-]", Result::GaveUp},
        {"[1.]", Result::GaveUp},
        {"[1e]", Result::GaveUp},
        {"[.5]", Result::GaveUp},
        {"[+1]", Result::GaveUp},
        {"[1e400]", Result::GaveUp},
        {"[tru]", Result::GaveUp},
        {"[truex]", Result::GaveUp},
        {"[nul", Result::GaveUp},
        {"[1] [2]", Result::GaveUp},
        {"[1]x", Result::GaveUp},
        {"[\"a\x01\"]", Result::GaveUp},
        {R"(["\x"])", Result::GaveUp},
        {R"(["\u12g4"])", Result::GaveUp},
        {"[\"abc", Result::GaveUp},
        {"[\"abc\\", Result::GaveUp},
        {"{\"a\":[1,{\"b\":2]}}", Result::GaveUp},
        {"]", Result::GaveUp},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        Result result = Result::Stopped;
        EXPECT_TRUE(JsonFuzz::ScannerAgreesWithYajl(reinterpret_cast<const uint8_t*>(c.text), strlen(c.text), result));
        EXPECT_EQ(int(result), int(c.expected));
    }
}

// A zero byte inside the document is not its end.
TEST(JsonScanner, ZeroByteInsideTheDocumentIsLeftToYajl) {
    const char text[] = "[1]\0 ";
    Result result = Result::Stopped;
    EXPECT_TRUE(JsonFuzz::ScannerAgreesWithYajl(reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1, result));
    EXPECT_EQ(int(result), int(Result::GaveUp));
}
