#include "GameEngine/core/Base64.h"
#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(const std::string& bytes) {
    std::string text(size_t(Base64EncodedLength(bytes.size())), '?');
    Base64EncodeTo(bytes.data(), bytes.size(), text.data());
    return text;
}

// The decoded bytes, or "<null>" when the text is refused.
std::string Decode(const std::string& text) {
    uint32_t length = 0;
    uint8_t* const bytes = Base64Decode(text.data(), uint32_t(text.size()), &length);
    if (!bytes)
        return "<null>";
    std::string out(reinterpret_cast<const char*>(bytes), length);
    EngineHeap::Free(bytes);
    return out;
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
    for (const char* text : {"TWF", "TW=u", "T===", "=TWF", "TWFu=", "TW!u", "TWFu TWFu", "TQ=a", "TWFuTQ==TWFu"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(text), "<null>");
    }
}
