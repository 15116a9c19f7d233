// Objects written as JSON and read back: intrinsic types, strings, Symbols and
// nested containers, documents of any size, raw data and sub-streams.

#include "MetaStreamJSONTestSupport.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/resources/DataStreamBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace MetaStreamTest {
// Declared ahead of its definition so that the type name macro, which is used at global scope
// between the two namespace blocks, can refer to it.
struct Intrinsics;
}
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::Intrinsics);

namespace MetaStreamTest {

// One member of every intrinsic type.
struct Intrinsics {
    // The declaration order matters: the cases in IntrinsicTypesAtTheirLimits initialize this
    // struct as an aggregate, by position. A member that is added or moved needs the same change
    // there, and an added one also needs an AddMember call and a larger array below.
    bool mBool = false;
    int8_t mInt8 = 0;
    uint8_t mUInt8 = 0;
    int16_t mInt16 = 0;
    uint16_t mUInt16 = 0;
    int32_t mInt32 = 0;
    uint32_t mUInt32 = 0;
    int64_t mInt64 = 0;
    uint64_t mUInt64 = 0;
    float mFloat = 0;
    double mDouble = 0;
    String mString;
    Symbol mSymbol;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static, so the member descriptions still exist after this function returns. The 13 slots
        // match the 13 members exactly; one more AddMember without a larger array would index past
        // the end.
        static MetaMemberDescription m[13];
        int i = 0;
        AddMember(d, m[i++], "mBool", OffsetOf(&Intrinsics::mBool), GetMetaClassDescription<bool>());
        AddMember(d, m[i++], "mInt8", OffsetOf(&Intrinsics::mInt8), GetMetaClassDescription<int8_t>());
        AddMember(d, m[i++], "mUInt8", OffsetOf(&Intrinsics::mUInt8), GetMetaClassDescription<uint8_t>());
        AddMember(d, m[i++], "mInt16", OffsetOf(&Intrinsics::mInt16), GetMetaClassDescription<int16_t>());
        AddMember(d, m[i++], "mUInt16", OffsetOf(&Intrinsics::mUInt16), GetMetaClassDescription<uint16_t>());
        AddMember(d, m[i++], "mInt32", OffsetOf(&Intrinsics::mInt32), GetMetaClassDescription<int32_t>());
        AddMember(d, m[i++], "mUInt32", OffsetOf(&Intrinsics::mUInt32), GetMetaClassDescription<uint32_t>());
        AddMember(d, m[i++], "mInt64", OffsetOf(&Intrinsics::mInt64), GetMetaClassDescription<int64_t>());
        AddMember(d, m[i++], "mUInt64", OffsetOf(&Intrinsics::mUInt64), GetMetaClassDescription<uint64_t>());
        AddMember(d, m[i++], "mFloat", OffsetOf(&Intrinsics::mFloat), GetMetaClassDescription<float>());
        AddMember(d, m[i++], "mDouble", OffsetOf(&Intrinsics::mDouble), GetMetaClassDescription<double>());
        AddMember(d, m[i++], "mString", OffsetOf(&Intrinsics::mString), GetMetaClassDescription<String>());
        AddMember(d, m[i++], "mSymbol", OffsetOf(&Intrinsics::mSymbol), GetMetaClassDescription<Symbol>());
    }
};

} // namespace MetaStreamTest

using namespace MetaStreamTest;

namespace {

class MetaStreamJSONRoundTrip : public ::testing::Test {
protected:
    ConsoleCapture console;
};

// Text that needs escaping in JSON.
void FillWithEscapes(Bundle& b, int scale) {
    // The tab and backslash in the first string and the quotes in the second cannot stand
    // unescaped in a JSON string. A larger scale gives a larger document.
    FillBundle(b, scale, "a bundle\twith\\escapes", "word \"%d\"", 2654435761u);
}

} // namespace

TEST_F(MetaStreamJSONRoundTrip, IntrinsicTypesAtTheirLimits) {
    // Floats keep six significant digits, so the values here have no more.
    const struct Case {
        const char* name;
        // The highest case uses 3.40282e38 and 1.79769e308, the largest finite float and double
        // cut to six digits; rounding the last digit up would overflow. Its string mixes a
        // multi-byte character with a quote, a backslash and a control character, the last three
        // of which JSON requires to be escaped.
        Intrinsics value;
    } cases[] = {
        {"zero", {}},
        {"lowest", {false, INT8_MIN, 0, INT16_MIN, 0, INT32_MIN, 0, INT64_MIN, 0, -1.5e-30f, -2.5e300, "", Symbol()}},
        {"highest",
         {true, INT8_MAX, UINT8_MAX, INT16_MAX, UINT16_MAX, INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX, 3.40282e38f,
          1.79769e308, "\xe2\x82\xac \"quoted\" \\ \x01", Symbol("a symbol")}},
    };
    for (const Case& c : cases) {
        for (int32_t variant : {MetaStream_JSON::eVariant_Versioned, MetaStream_JSON::eVariant_Plain}) {
            SCOPED_TRACE(std::string(c.name) + (variant == 1 ? ", versioned" : ", plain"));
            // A copy, because WriteJSON takes a non-const reference and the table row is const.
            Intrinsics written = c.value;
            const std::string text = WriteJSON(written, variant);
            // WriteJSON returns empty text for a failure to open, serialize or close, so stopping
            // here keeps the later checks from parsing nothing.
            ASSERT_FALSE(text.empty()) << console.Text();
            EXPECT_EQ(RapidJsonComplaint(text), "");
            Intrinsics read;
            ASSERT_EQ(ReadJSON(text, read, variant), eMetaOp_Succeed) << console.Text();
            EXPECT_TRUE(Equivalent(written, read)) << text;
        }
    }
}

TEST_F(MetaStreamJSONRoundTrip, NestedContainersReadBackEquivalent) {
    for (int scale : {0, 1, 7, 40}) {
        SCOPED_TRACE(scale);
        Bundle written;
        FillWithEscapes(written, scale);
        const std::string text = WriteJSON(written);
        ASSERT_FALSE(text.empty()) << console.Text();
        EXPECT_EQ(RapidJsonComplaint(text), "");
        Bundle read;
        ASSERT_EQ(ReadJSON(text, read), eMetaOp_Succeed) << console.Text();
        EXPECT_TRUE(Equivalent(written, read));
        // Sizes are compared separately so that a lost or extra element shows up as two numbers
        // instead of a bare false from Equivalent.
        EXPECT_EQ(read.mGrid.mSize, written.mGrid.mSize);
        EXPECT_EQ(read.mCounters.mSize, written.mCounters.mSize);
    }
}

// Strings that are not valid UTF-8 still give documents a strict parser
// accepts, and read back to the same bytes; valid text stays as it is.
TEST_F(MetaStreamJSONRoundTrip, StringsOfAnyBytesGiveValidDocumentsAndReadBack) {
    const struct {
        const char* name;
        // Empty bytes mark the row whose text is generated in the loop, from all values 1 to 255.
        std::string bytes;
        // False also for some valid UTF-8. Going by the row names, stray bytes are written as code
        // points from U+10FF80 to U+10FFFF, 128 of them, as many as there are bytes from 0x80 to
        // 0xFF. Text that already holds such a code point cannot pass unchanged, or it would read
        // back as a stray byte. U+10FF7F, one below the range, can.
        bool writtenAsIs;   // valid UTF-8 the writer passes through
    } cases[] = {
        {"lone continuation bytes", "a\x80z\xBF", false},
        {"truncated two-byte sequence", "x\xC3", false},
        {"truncated three-byte sequence", "\xE2\x82 end", false},
        {"truncated four-byte sequence", "\xF0\x9F\x98", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte form", "\xE0\x80\xAF", false},
        {"overlong four-byte form", "\xF0\x80\x80\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"beyond the last code point", "\xF4\x90\x80\x80", false},
        {"bytes FE and FF", "\xFF\xFE\xFF", false},
        {"the code points stray bytes are written as", "\xF4\x8F\xBE\x80\xF4\x8F\xBF\xBF", false},
        {"every byte", "", false},
        {"valid text in several scripts", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"a sequence of the escaped code points cut short", "\xF4\x8F\xBE\x7F", false},
        {"the last code point below the escaped ones", "\xF4\x8F\xBD\xBF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle written;
        written.mName = c.bytes.empty() ? String() : String(c.bytes.c_str());
        if (c.bytes.empty()) {
            std::string all;
            // Starts at 1 because the text goes through c_str(), where a zero byte would end it.
            for (int b = 1; b < 256; ++b)
                all.push_back(char(b));
            written.mName = String(all.c_str());
        }
        // The same text is also stored as an array element, so both a plain member and a container
        // element are covered.
        written.mNames.PushBack(written.mName);
        const std::string text = WriteJSON(written);
        ASSERT_FALSE(text.empty()) << console.Text();
        EXPECT_EQ(RapidJsonComplaint(text), "");
        // Searching for an empty string finds it at position 0, so the left side is true for the
        // generated row; the empty() term on the right keeps the comparison balanced.
        EXPECT_EQ(text.find(c.bytes) != std::string::npos, c.writtenAsIs || c.bytes.empty());
        Bundle read;
        ASSERT_EQ(ReadJSON(text, read), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(std::string(read.mName.c_str()), std::string(written.mName.c_str()));
        ASSERT_EQ(read.mNames.mSize, 1);
        EXPECT_EQ(std::string(read.mNames[0].c_str()), std::string(written.mName.c_str()));
    }
}

TEST_F(MetaStreamJSONRoundTrip, DocumentsLargerThanTheOldFixedBufferAreWrittenWhole) {
    Bundle written;
    FillWithEscapes(written, 6000);
    // On a thread with no scratch heap at all.
    std::string text;
    // Joined before text is read, so the two threads do not touch it at once. The assertions stay
    // outside the lambda, where a fatal one would leave only the lambda and not the test.
    std::thread([&] { text = WriteJSON(written); }).join();
    // 4 * 262144 is 1048576 bytes. The closing brace checked next shows that the end of the
    // document was not cut off.
    ASSERT_GT(text.size(), size_t(4 * 262144)) << console.Text();
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(RapidJsonComplaint(text), "");
    Bundle read;
    ASSERT_EQ(ReadJSON(text, read), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(Equivalent(written, read));
}

TEST_F(MetaStreamJSONRoundTrip, WrittenToMemoryAndHandedOut) {
    Bundle written;
    FillWithEscapes(written, 3);
    MetaStream_JSON stream;
    ASSERT_TRUE(stream.OpenForWriteToMemory(ResourceAddress()));
    ASSERT_EQ(MetaSerializeFull(&stream, &written, GetMetaClassDescription<Bundle>()), eMetaOp_Succeed);
    Ptr<DataStream> out;
    // Takes the place of Close: it finishes the document, hands the stream over through out and
    // returns the length, which must equal the stream's own size.
    const uint64_t length = stream.CloseAndGetStream(out);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetSize(), length);
    const std::string text = TextOf(out);
    EXPECT_EQ(text.front(), '{');
    Bundle read;
    ASSERT_EQ(ReadJSON(text, read), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(Equivalent(written, read));
}

TEST_F(MetaStreamJSONRoundTrip, RawDataAndSubStreams) {
    // The pattern i * 31 + 7 runs through all 256 byte values before it repeats, beginning 7, 38,
    // 69. The piece boundaries at 1000 and 2500 are not multiples of 256, so a piece read from the
    // wrong boundary would not match.
    std::string payload(3000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31 + 7);

    MetaStream_JSON writer;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("data.json"));
    ASSERT_TRUE(writer.Open(target, MetaStream::eMetaStream_Write));
    writer.BeginObject("raw", 0);
    // Written in three pieces, read as one sub-stream of the first two and
    // then the third piece directly.
    writer.WriteData(payload.data(), 1000);
    writer.WriteData(payload.data() + 1000, 1500);
    writer.WriteData(payload.data() + 2500, 500);
    writer.EndObject("raw");
    // Close returns the length of the document, and 0 means failure. The target is read only after
    // it.
    ASSERT_GT(writer.Close(), 0u);
    const std::string text = TextOf(target);
    EXPECT_EQ(RapidJsonComplaint(text), "");

    MetaStream_JSON reader;
    ASSERT_TRUE(reader.Open(StreamOfText(text), MetaStream::eMetaStream_Read));
    reader.BeginObject("raw", 0);
    Ptr<DataStream> sub;
    // 2500 is 1000 + 1500, so the sub-stream has to join two separately stored pieces and stop
    // exactly where the third begins.
    ASSERT_TRUE(reader.ReadSubStream(sub, 2500));
    EXPECT_EQ(TextOf(sub), payload.substr(0, 2500));
    char small[100];
    // Takes 100 of the third piece's 500 bytes. The other 400 stay unread, and ending the object
    // with them left over must not count as an error.
    EXPECT_EQ(reader.ReadData(small, sizeof(small)), sizeof(small));
    EXPECT_EQ(std::string(small, sizeof(small)), payload.substr(2500, 100));
    reader.EndObject("raw");
    EXPECT_FALSE(reader.HasError());
    reader.Close();
    // The sub-stream's bytes outlive the meta stream.
    EXPECT_EQ(TextOf(sub), payload.substr(0, 2500));
}

TEST_F(MetaStreamJSONRoundTrip, SizesFromTheDocumentAreCheckedBeforeUse) {
    // Four bytes stored: a sub-stream or raw read asking for more fails
    // cleanly, and a smaller read gets no more than its buffer holds.
    const std::string document = "{" + Member("raw") + "{\"Stream Data\":[\"AQIDBA==\",\"AQIDBA==\",\"AQIDBA==\"]}}";
    MetaStream_JSON reader(MetaStream_JSON::eVariant_Plain);
    ASSERT_TRUE(reader.Open(StreamOfText(document), MetaStream::eMetaStream_Read));
    reader.BeginObject("raw", 0);
    // Size and position count stored entries here, not bytes: three Base64 texts remain, though
    // they decode to 12 bytes.
    EXPECT_EQ(reader.GetSize() - reader.GetPos(), 3u);
    // Each stored text decodes to the bytes 1, 2, 3, 4. The 0xEE markers sit beyond the two bytes
    // requested, so a read that copied the whole entry would overwrite them.
    uint8_t guard[4] = {0, 0, 0xEE, 0xEE};
    EXPECT_EQ(reader.ReadData(guard, 2), 2u);
    EXPECT_EQ(guard[0], 1);
    EXPECT_EQ(guard[1], 2);
    EXPECT_EQ(guard[2], 0xEE);
    Ptr<DataStream> sub;
    // Two untouched entries hold 8 bytes, so 9 is one too many. The two bytes left over from the
    // partly read entry must not count, since 10 would be enough.
    EXPECT_FALSE(reader.ReadSubStream(sub, 9));
    EXPECT_FALSE(sub);
    EXPECT_TRUE(reader.HasError());
    reader.EndObject("raw");
    // Cleared just before Close, so the message found afterwards must come from Close itself.
    console.Clear();
    reader.Close();
    EXPECT_NE(console.Text().find("ERROR: a sub-stream is longer"), std::string::npos) << console.Text();
}

TEST_F(MetaStreamJSONRoundTrip, CloseFailsLoudlyWhenTheTextCannotBeStored) {
    Bundle written;
    FillWithEscapes(written, 3);
    // Sixteen bytes cannot hold the document. Serializing still succeeds, and the shortage
    // surfaces only when Close stores the text.
    char room[16];
    MetaStream_JSON stream;
    ASSERT_TRUE(stream.Open(DataStreamBuffer::Create(Symbol("small.json"), room, sizeof(room)),
                            MetaStream::eMetaStream_Write));
    ASSERT_EQ(MetaSerializeFull(&stream, &written, GetMetaClassDescription<Bundle>()), eMetaOp_Succeed);
    console.Clear();
    // A length of 0 is how Close signals failure, which WriteJSON also relies on. The error flag
    // stays readable after the stream has closed.
    EXPECT_EQ(stream.Close(), 0u);
    EXPECT_TRUE(stream.HasError());
    EXPECT_NE(console.Text().find("ERROR: JSON meta stream"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("failed"), std::string::npos) << console.Text();
}
