/*
 * Checks Base64 encoding and decoding against known pairs, refused texts, the decode table and
 * oversized input lengths. Both encoders are held to the same expected text: one writes into a
 * string sized beforehand, the other hands back an engine heap block that the test frees. The
 * Decode helper folds a refused text into an ordinary string, so one comparison covers both
 * outcomes.
 */
#include "GameEngine/core/Base64.h"
#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(const std::string& bytes) {
    // The '?' filler is not in the Base64 alphabet, so a character the encoder leaves unwritten
    // shows up in the comparison.
    std::string text(size_t(Base64EncodedLength(bytes.size())), '?');
    Base64EncodeTo(bytes.data(), bytes.size(), text.data());
    return text;
}

// The decoded bytes, or "<null>" when the text is refused.
std::string Decode(const std::string& text) {
    uint32_t length = 0;
    uint8_t* const bytes = Base64Decode(text.data(), uint32_t(text.size()), &length);
    // Null alone means refusal. Empty text must decode to a non-null block of length 0, or the
    // first vector would fail.
    if (!bytes)
        return "<null>";
    std::string out(reinterpret_cast<const char*>(bytes), length);
    EngineHeap::Free(bytes);
    return out;
}

std::string AllByteValues() {
    std::string bytes(256, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    return bytes;
}

} // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Man", "TWFu"},
        {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="},
        // Longer texts, pinned with coreutils' base64.
        {"Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
        {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
        {"any carnal pleasure", "YW55IGNhcm5hbCBwbGVhc3VyZQ=="},
        {AllByteValues(), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
        uint32_t length = 0;
        char* const text = Base64Encode(c.bytes.data(), uint32_t(c.bytes.size()), &length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), c.text);
        EngineHeap::Free(text);
    }
}

TEST(Base64, RefusesTextThatIsNotBase64) {
    // Some cases have a valid length and fail on content: T=== carries six bits, too few for a
    // byte, TW=u has data after its padding, and TWFuTQ==TWFu pads a group that is not the last.
    for (const char* text : {"TWF", "TW=u", "T===", "=TWF", "TWFu=", "TW!u", "TWFu TWFu", "TQ=a", "TWFuTQ==TWFu"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(text), "<null>");
    }
}

TEST(Base64, DecodeTableHoldsEachAlphabetCharactersIndex) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8_t* const table = Base64InitDecodeTable();
    ASSERT_NE(table, nullptr);
    for (int c = 0; c < 256; ++c) {
        const size_t index = alphabet.find(char(c));
        SCOPED_TRACE(c);
        // The padding character '=' is not in the searched alphabet, so its entry must be 0xFF
        // too.
        EXPECT_EQ(table[c], index == std::string::npos ? 0xFF : index);
    }
}

// The length is reported even when the block cannot be had; the input is
// never read then, so a small buffer stands for a huge one.
TEST(Base64, EncodeReportsTheLengthWhenTheBlockCannotBeHad) {
    const struct {
        uint32_t length;
        uint32_t reported;
    } cases[] = {
        {3221225451u, 4294967268u},   // fits 32 bits, but not with the heap's alignment slack
        {UINT32_MAX, 0},              // 5,726,623,060 characters: past 32 bits
    };
    const char input[4] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Starts at 7 so that the second case proves 0 is really written. In the first case
        // 3221225451 / 3 * 4 = 4294967268, which leaves just 27 below UINT32_MAX.
        uint32_t length = 7;
        EXPECT_EQ(Base64Encode(input, c.length, &length), nullptr);
        EXPECT_EQ(length, c.reported);
    }
}
