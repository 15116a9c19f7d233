// A document's keys are kept as the Symbol CRC their decimal text stands for;
// only the exact text the writer makes may match a member.

#include "MetaStreamJSONTestSupport.h"

#include "GameEngine/metastream/JsonTree.h"

#include <gtest/gtest.h>

#include <string>

using namespace MetaStreamTest;

namespace {

struct KeyCase {
    const char* text;
    JSONKeyKind kind;
    uint64_t crc;   // for kind Crc
};

} // namespace

TEST(JsonKey, OnlyTheWritersDecimalTextIsACrc) {
    const KeyCase cases[] = {
        {"", JSONKeyKind::None, 0},
        {"0", JSONKeyKind::Crc, 0},
        {"7", JSONKeyKind::Crc, 7},
        {"18446744073709551615", JSONKeyKind::Crc, UINT64_MAX},
        {"18446744073709551616", JSONKeyKind::Other, 0},    // past 64 bits
        {"99999999999999999999", JSONKeyKind::Other, 0},
        {"100000000000000000000", JSONKeyKind::Other, 0},   // 21 digits
        {"007", JSONKeyKind::Other, 0},                     // a leading zero
        {"00", JSONKeyKind::Other, 0},
        {"-1", JSONKeyKind::Other, 0},
        {"+1", JSONKeyKind::Other, 0},
        {" 1", JSONKeyKind::Other, 0},
        {"1 ", JSONKeyKind::Other, 0},
        {"12a", JSONKeyKind::Other, 0},
        {"Stream Data", JSONKeyKind::Other, 0},
        {"_metaVersionInfo", JSONKeyKind::VersionBlockName, 0},
        {"_metaVersionInfo ", JSONKeyKind::Other, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.text);
        const JSONKey key = ParseKey(c.text, strlen(c.text));
        EXPECT_EQ(key.mKind, c.kind);
        if (c.kind == JSONKeyKind::Crc) {
            EXPECT_EQ(key.mCrc, c.crc);
            EXPECT_STREQ(KeyOf(key.mCrc).mText, c.text);
        }
    }
}

// A key that names the member's CRC in any other text is not the member.
TEST(JsonKey, MemberKeyedByOtherTextOfItsCrcIsMissing) {
    ConsoleCapture console;
    const std::string key = Key("mValue");
    const std::string variants[] = {"0" + key, "+" + key, key + " "};
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant);
        OneInt object;
        object.mValue = 3;
        console.Clear();
        EXPECT_EQ(ReadJSON("{\"" + variant + "\":9}", object, MetaStream_JSON::eVariant_Plain), eMetaOp_Succeed);
        EXPECT_EQ(object.mValue, 3);
        EXPECT_NE(console.Text().find("member " + key + " is missing"), std::string::npos) << console.Text();
    }
    OneInt object;
    EXPECT_EQ(ReadJSON("{\"" + key + "\":9}", object, MetaStream_JSON::eVariant_Plain), eMetaOp_Succeed);
    EXPECT_EQ(object.mValue, 9);
}
