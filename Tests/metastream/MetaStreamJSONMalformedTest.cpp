// Documents that are not well-formed JSON, or whose content does not fit
// what is read from them, fail cleanly with a console message.

#include "MetaStreamJSONTestSupport.h"

#include <gtest/gtest.h>

using namespace MetaStreamTest;

namespace {

// GoogleTest constructs this fixture afresh for each TEST_F, so captured console text does not
// leak from one test into the next.
class MetaStreamJSONMalformed : public ::testing::Test {
protected:
    ConsoleCapture console;
};

} // namespace

TEST_F(MetaStreamJSONMalformed, OpenFailsWithAConsoleError) {
    // The brackets balance, so the text is well-formed and only the depth limit can reject it. One
    // level over is enough: with a limit of 4 it would be [[[[[]]]]].
    const std::string deep = std::string(MetaStream_JSON::kMaxDepth + 1, '[') + std::string(MetaStream_JSON::kMaxDepth + 1, ']');
    // In the two version rows the JSON itself is well-formed. The first counts 3 entries over an
    // empty array; the second counts 1 and supplies 1, so only the text of that entry is at fault.
    const struct Case {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"empty", "", "empty"},
        {"unterminated object", "{" + Member("mValue") + "5", "malformed JSON"},
        {"missing value", "{" + Member("mValue") + "}", "malformed JSON"},
        {"unterminated array", "[1,2", "malformed JSON"},
        {"one brace too many", "{" + Member("mValue") + "5}}", "malformed JSON"},
        {"garbage after the document", "{} x", "malformed JSON"},
        {"bare word", "nul", "malformed JSON"},
        {"key without a colon", "{\"a\" 1}", "malformed JSON"},
        {"unquoted key", "{a:1}", "malformed JSON"},
        {"bad escape", "{\"a\":\"\\q\"}", "malformed JSON"},
        {"integer beyond 64 bits", "{\"a\":99999999999999999999}", "malformed JSON"},
        {"nested too deep", deep, "deeper than"},
        {"map inside stream data", "{\"Stream Data\":[{\"a\":1}]}", "\"Stream Data\" holds a map"},
        {"version count beyond entries",
         "{" + Member("_metaVersionInfo") + "{\"Stream Data\":[3]," + Member("DCArray") + "[]}}", "version table"},
        {"version entry not Base64",
         "{" + Member("_metaVersionInfo") + "{\"Stream Data\":[1]," + Member("DCArray") +
             "[{\"Stream Data\":[\"not base64!\",5]}]}}",
         "version table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the "malformed JSON" of an earlier row would satisfy the search in a
        // later one.
        console.Clear();
        MetaStream_JSON stream;
        EXPECT_FALSE(stream.Open(StreamOfText(c.text), MetaStream::eMetaStream_Read));
        EXPECT_EQ(stream.GetMode(), MetaStream::eMetaStream_Closed);
        EXPECT_TRUE(stream.HasError());
        EXPECT_NE(console.Text().find("ERROR: JSON meta stream"), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find(c.says), std::string::npos) << console.Text();
        // Nothing is left to read, and a serializer that tries fails.
        OneInt object;
        // A marker value: the failed read below must leave it at 3, which shows that nothing was
        // stored on the way to the failure.
        object.mValue = 3;
        EXPECT_EQ(MetaSerializeFull(&stream, &object, GetMetaClassDescription<OneInt>()), eMetaOp_Fail);
        EXPECT_EQ(object.mValue, 3);
    }
}

TEST_F(MetaStreamJSONMalformed, CommentsAreAllowed) {
    OneInt object;
    // The newline ends the line comment; without it the closing brace would belong to the comment
    // and the object would stay open.
    EXPECT_EQ(ReadJSON("/* a comment */ {" + Member("mValue") + "6 // another\n}", object,
                       MetaStream_JSON::eVariant_Plain),
              eMetaOp_Succeed);
    EXPECT_EQ(object.mValue, 6);
}

// These documents parse, so Open succeeds and the mismatch is found only while the serializer
// reads.
TEST_F(MetaStreamJSONMalformed, ContentThatDoesNotFitFailsTheRead) {
    // Base64 for 8 bytes takes 12 characters. "AAAA" gives just 3 bytes, while the other text has
    // the right length but characters outside the alphabet.
    const struct Case {
        const char* name;
        std::string text;
        const char* reported;   // at Close
    } cases[] = {
        {"value missing", "{" + Member("mInts") + "{}}", "ERROR: stream data is missing. Assuming it is corrupt"},
        {"fewer elements than counted",
         "{" + Member("mInts") + "{\"Stream Data\":[3]," + Member("DCArray") + "[1,2]}}",
         "ERROR: stream data is missing. Assuming it is corrupt"},
        {"huge count with few elements",
         "{" + Member("mInts") + "{\"Stream Data\":[500000000]," + Member("DCArray") + "[1,2]}}",
         "ERROR: a stored count or size does not fit the document"},
        {"count beyond any array", "{" + Member("mInts") + "{\"Stream Data\":[2147483647]," + Member("DCArray") + "[]}}",
         "ERROR: a stored count or size does not fit the document"},
        {"64-bit value as a short text", "{" + Member("mLast") + "\"AAAA\"}",
         "ERROR: a 64-bit value is not stored as Base64 text of 8 bytes"},
        {"64-bit value not Base64", "{" + Member("mLast") + "\"!!!!!!!!!!!!\"}",
         "ERROR: a 64-bit value is not stored as Base64 text of 8 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.Clear();
        MetaStream_JSON stream(MetaStream_JSON::eVariant_Plain);
        ASSERT_TRUE(stream.Open(StreamOfText(c.text), MetaStream::eMetaStream_Read)) << console.Text();
        Bundle object;
        EXPECT_EQ(MetaSerializeFull(&stream, &object, GetMetaClassDescription<Bundle>()), eMetaOp_Fail);
        EXPECT_TRUE(stream.HasError());
        // The stored count must not size the allocation: 500000000 counted elements with two
        // present may not reserve room for more than 16.
        EXPECT_LE(object.mInts.mCapacity, 16);
        // HasError already reports the failure here, but its text is held back until Close, so
        // this check has to come before that call.
        EXPECT_EQ(console.Text().find(c.reported), std::string::npos) << "reported before Close";
        stream.Close();
        EXPECT_NE(console.Text().find(c.reported), std::string::npos) << console.Text();
    }
}
