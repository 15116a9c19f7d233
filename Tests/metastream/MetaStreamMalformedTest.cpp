/*
 * Feeds hand-made, malformed files to the binary meta stream reader and checks that each one ends
 * in a reported error. Damage in the header has to make Open itself fail, while damage in the
 * section data lets Open succeed and has to surface in the read that meets it. Both table-driven
 * tests also search the captured console, so a failure that prints no error fails the test as
 * well. The last test checks that the error state does not outlive the next successful Open.
 */
#include "MetaStreamFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace MetaStreamTest;

namespace {

class MetaStreamMalformed : public MetaStreamFixture {};

// The returned function makes a new T on every call and drops it afterwards, so a caller sees only
// the serializer's result. T needs a meta class description and a default constructor.
template <class T>
std::function<int32_t(MetaStream_Binary&)> ReadA() {
    return [](MetaStream_Binary& stream) {
        T object;
        return MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>());
    };
}

} // namespace

// A version 5 header is five 32-bit words, 20 bytes, followed by 12 bytes per version table entry
// and then the sections, so every size and count can be held against the bytes left. A count of 3
// needs 36 table bytes where "count beyond the bytes" supplies 12; "section beyond the stream"
// declares 100 bytes and supplies 4.
TEST_F(MetaStreamMalformed, HeadersThatCannotBeReadFailOpen) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"three bytes", {'5', 'V', 'S'}},
        {"unknown magic", ByteWriter().Text("QQQQ").U32(0).U32(0).U32(0).U32(0).bytes},
        {"magic alone", ByteWriter().U32(MetaStream_Binary::kMagicVersion5).bytes},
        {"count 1001", ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(0).U32(0).U32(0).U32(1001).bytes},
        {"negative count", ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).bytes},
        {"count beyond the bytes",
         ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(0).U32(0).U32(0).U32(3).U64(1).U32(1).bytes},
        {"section beyond the stream", ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(100).U32(0).U32(0).U32(0).U32(1).bytes},
        {"async section beyond the stream", ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(0).U32(0).U32(8).U32(0).U32(1).bytes},
        {"version 4 sections beyond the stream", ByteWriter().U32(MetaStream_Binary::kMagicVersion4).U32(0).U32(0x7FFFFFFF).U32(0).bytes},
        {"compressed section that is no container",
         ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(0x80000008).U32(0).U32(0).U32(0).U64(0x1122334455667788).bytes},
        {"type name longer than the stream", ByteWriter().U32(0x4D42494E).U32(1).U32(0x7FFFFFFF).Text("class").bytes},
        {"type name table cut short", ByteWriter().U32(0x4D42494E).U32(2).Str("int32").U32(0).bytes},
        {"extra word missing", ByteWriter().U32(0x4D434F4D).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or the message of an earlier case would satisfy the search below.
        console.Clear();
        MetaStream_Binary stream;
        EXPECT_FALSE(stream.Open(StreamOf(c.file), MetaStream::eMetaStream_Read));
        EXPECT_TRUE(stream.HasError());
        EXPECT_EQ(stream.GetMode(), MetaStream::eMetaStream_Closed);
        EXPECT_NE(console.Text().find("ERROR: meta stream"), std::string::npos) << console.Text();
        // A stream that did not open reads nothing and serialises nothing.
        EXPECT_NE(ReadA<OneInt>()(stream), eMetaOp_Succeed);
    }
}

TEST_F(MetaStreamMalformed, DataThatRunsOutOrLiesAboutItsSizeFailsTheRead) {
    // HasCounter reads its Counter member as a block, so both types are listed. With the table
    // complete, the two block cases can fail only on the size field: 256 in a section of 8 bytes,
    // and 2, less than the 4 bytes of the field that the size counts itself.
    const std::vector<MetaVersionInfo> counterTable = {VersionInfoOf<HasCounter>(), VersionInfoOf<Counter>()};
    const struct {
        const char* name;
        Bytes file;
        // Returns the serializer's result, or, for the lambdas that call the stream directly, 0
        // when the expected error was met and 1 when it was not. The huge counts reach the limits
        // of 32-bit sizes: 2^29 ints take 2^31 bytes, one more than an int32_t holds, and
        // 0x40000000 ints take 2^32, which is 0 in 32 bits.
        std::function<int32_t(MetaStream_Binary&)> read;
    } cases[] = {
        {"int cut short", MakeVersion5({1, 2}, {}, {}, {VersionInfoOf<OneInt>()}), ReadA<OneInt>()},
        {"type missing from the version table", MakeVersion5({1, 2, 3, 4}, {}, {}, {{Symbol("NoSuchType").GetCRC(), 1}}),
         ReadA<OneInt>()},
        {"block beyond the section", MakeVersion5(ByteWriter().U32(256).U32(7).bytes, {}, {}, counterTable),
         ReadA<HasCounter>()},
        {"block shorter than its size field", MakeVersion5(ByteWriter().U32(2).U32(7).bytes, {}, {}, counterTable),
         ReadA<HasCounter>()},
        {"string longer than the section", MakeVersion5(ByteWriter().U32(0x7FFFFFFF).Text("abc").bytes),
         [](MetaStream_Binary& s) { String v; s.serialize_String(&v); return s.HasError() ? 0 : 1; }},
        {"string ending in the next section", MakeVersion5(ByteWriter().U32(8).Text("abc").bytes, {}, ByteWriter().U32(0).bytes),
         [](MetaStream_Binary& s) { String v; s.serialize_String(&v); return s.HasError() ? 0 : 1; }},
        {"array of 2^31-1 ints", MakeVersion5(ByteWriter().U32(0x7FFFFFFF).U32(1).bytes), ReadA<DCArray<int32_t>>()},
        {"array of 2^29 ints", MakeVersion5(ByteWriter().U32(0x20000000).U32(1).bytes), ReadA<DCArray<int32_t>>()},
        {"array of strings cut short", MakeVersion5(ByteWriter().U32(3).Str("one").bytes), ReadA<DCArray<String>>()},
        {"list of 2^31-1 strings", MakeVersion5(ByteWriter().U32(0x7FFFFFFF).Str("x").bytes), ReadA<List<String>>()},
        {"nested arrays with a huge inner count", MakeVersion5(ByteWriter().U32(2).U32(1).U32(5).U32(0x40000000).bytes),
         ReadA<DCArray<DCArray<int32_t>>>()},
        {"symbol text beyond the section", ByteWriter().U32(0x4D545245).U32(0).U64(1).U32(1000).Text("ab").bytes,
         [](MetaStream_Binary& s) { Symbol v; s.serialize_Symbol(&v); return s.HasError() ? 0 : 1; }},
        {"bytes beyond the section", MakeVersion5({1, 2, 3}),
         [](MetaStream_Binary& s) { uint8_t b[8]; s.serialize_bytes(b, 8); return s.HasError() ? 0 : 1; }},
        {"old bool cut short", MakeVersion5({1, 0}),
         [](MetaStream_Binary& s) { bool v = false; s.serialize_bool(&v); return s.HasError() || v ? 0 : 1; }},
        {"skip past the section", MakeVersion5({1, 2, 3}),
         [](MetaStream_Binary& s) { s.Advance(4); return s.HasError() ? 0 : 1; }},
        {"nested stream that is cut short",
         MakeVersion5(ByteWriter().U32(MetaStream_Binary::kMagicVersion5).U32(50).U32(0).U32(0).U32(0).bytes),
         [](MetaStream_Binary& s) { return s.BeginNestedStream() || !s.HasError() ? 1 : 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.Clear();
        MetaStream_Binary stream;
        // The headers here are well formed, so a refusal to open would mean the case never reached
        // the read it is about. The fatal assertion then ends the whole test, not just this case.
        ASSERT_TRUE(stream.Open(StreamOf(c.file), MetaStream::eMetaStream_Read)) << console.Text();
        EXPECT_NE(c.read(stream), eMetaOp_Succeed);
        EXPECT_NE(console.Text().find("ERROR:"), std::string::npos) << console.Text();
        // Once in error, reads leave values as they were.
        int32_t untouched = 12345;
        stream.serialize_int32(&untouched);
        // A read may fail by its result alone without putting the stream in error, and the value
        // is held to be untouched only when the stream is in error.
        if (stream.HasError()) {
            EXPECT_EQ(untouched, 12345);
        }
    }
}

// One stream object is used for both files: the single byte cannot hold a header and leaves the
// error set, and the valid file has to clear it. The bytes 7, 0, 0, 0 are a little-endian 7, so
// the read also shows that the position starts afresh.
TEST_F(MetaStreamMalformed, ALaterOpenStartsWithoutTheEarlierError) {
    MetaStream_Binary stream;
    EXPECT_FALSE(stream.Open(StreamOf({'x'}), MetaStream::eMetaStream_Read));
    EXPECT_TRUE(stream.HasError());
    ASSERT_TRUE(stream.Open(StreamOf(MakeVersion5({7, 0, 0, 0})), MetaStream::eMetaStream_Read));
    EXPECT_FALSE(stream.HasError());
    int32_t value = 0;
    stream.serialize_int32(&value);
    EXPECT_EQ(value, 7);
}
