/*
 * Pins down the binary stream format byte by byte: header, version table, sections, blocks,
 * primitives and nested streams, and then the older headers that can still be read. Most tests
 * write through a callback into memory, cut the finished file into its parts, compare those with
 * bytes built by hand, and open the same file again for reading. The last tests cover stored
 * members that the reading type lacks and the patching of block sizes. The fixture captures the
 * console, since messages are part of what is checked.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamLegacyEncrypted.h"
#include "../support/StoredLayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>

using namespace MetaStreamTest;

namespace {

// The parts of a current-format file.
struct Layout {
    // The size words as the header holds them, flag bit included. They are indexed by section, so
    // entry 0 is unused and stays 0.
    uint32_t declared[4] = {};
    std::vector<MetaVersionInfo> table;
    // 0 is the header with the version table, 1 the default section, 2 the debug section, 3 the
    // async section.
    Bytes sections[4];
};

// Cuts a file into its parts without using the reader. The fixed header is 20 bytes: four of
// magic, three section sizes and the count of table entries. With one table entry of 12 bytes the
// default section starts at 32, and the debug and async sections follow it.
Layout Split(const Bytes& file) {
    Layout layout;
    auto word = [&](size_t at) {
        uint32_t v = 0;
        memcpy(&v, file.data() + at, 4);
        return v;
    };
    EXPECT_GE(file.size(), 20u);
    // The expectation above does not end the function, so this return keeps the header reads below
    // inside the file.
    if (file.size() < 20)
        return layout;
    for (int i = 1; i < 4; ++i)
        layout.declared[i] = word(4 * size_t(i));
    const uint32_t count = word(16);
    size_t at = 20;
    // An entry is an 8-byte type symbol and a 4-byte version with no gap between them. The two
    // fields are copied separately because the struct in memory may be padded.
    for (uint32_t i = 0; i < count; ++i, at += 12) {
        MetaVersionInfo info;
        memcpy(&info.mTypeSymbolCrc, file.data() + at, 8);
        memcpy(&info.mVersionCrc, file.data() + at + 8, 4);
        layout.table.push_back(info);
    }
    layout.sections[0].assign(file.begin(), file.begin() + ptrdiff_t(at));
    for (int i = 1; i < 4; ++i) {
        // The top-level size word also carries the compressed flag, which has to be masked off
        // before it can serve as a byte count.
        const size_t size = layout.declared[i] & ~MetaStream_Binary::kCompressedSectionFlag;
        EXPECT_LE(at + size, file.size());
        layout.sections[i].assign(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + size));
        at += size;
    }
    // The sections must use up the file exactly, with no bytes left behind the last one.
    EXPECT_EQ(at, file.size());
    return layout;
}

// Runs the callback on a stream opened for writing to memory and returns the whole file, header
// included. The size reported at closing must match the bytes handed out.
Bytes WrittenWith(const std::function<void(MetaStream_Binary&)>& write) {
    MetaStream_Binary stream;
    EXPECT_TRUE(stream.OpenForWriteToMemory(ResourceAddress()));
    write(stream);
    Ptr<DataStream> out;
    const uint64_t total = stream.CloseAndGetStream(out);
    Bytes bytes = BytesOf(out);
    EXPECT_EQ(total, bytes.size());
    return bytes;
}

// Reads a Symbol and the int32 after it.
std::pair<Symbol, int32_t> ReadSymbolAndInt(MetaStream_Binary& stream) {
    Symbol symbol;
    // Read right behind the symbol, so it comes out wrong if the symbol took too many or too few
    // bytes.
    int32_t after = 0;
    stream.serialize_Symbol(&symbol);
    stream.serialize_int32(&after);
    return {symbol, after};
}

class MetaStreamFormat : public ::testing::Test {
protected:
    ConsoleCapture console;
};

} // namespace

TEST_F(MetaStreamFormat, OneObjectWithOneIntMemberIsWrittenByteForByte) {
    OneInt object;
    // Four different bytes, so a wrong byte order cannot go unnoticed.
    object.mValue = 0x11223344;
    const Bytes bytes = WriteObject(object);

    const MetaVersionInfo info = VersionInfoOf<OneInt>();
    // The table knows the type by the CRC of its name without the word "struct".
    EXPECT_EQ(info.mTypeSymbolCrc, Symbol("MetaStreamTest::OneInt").GetCRC());
    ByteWriter expected;
    // Magic, then the sizes of the default, debug and async sections (4, 0, 0), one table entry
    // and the value: 20 + 12 + 4 = 36 bytes.
    expected.Text("5VSM").U32(4).U32(0).U32(0).U32(1).U64(info.mTypeSymbolCrc).U32(info.mVersionCrc).U32(0x11223344);
    EXPECT_EQ(bytes, expected.bytes);

    OneInt read;
    EXPECT_EQ(ReadObject(bytes, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mValue, 0x11223344);
}

TEST_F(MetaStreamFormat, BlockedMemberHoldingOneUint32IsItsSizeThenTheValue) {
    HasCounter object;
    object.mCounter.mCount = 7;
    const Layout layout = Split(WriteObject(object));
    // The size counts its own four bytes, so a block around one uint32 says 8, not 4.
    EXPECT_EQ(layout.sections[1], (ByteWriter().U32(8).U32(7).bytes));
    // A record with only a plain int member has one entry, as in the test above; the counter
    // member brings a second.
    EXPECT_EQ(layout.table.size(), 2u);
}

TEST_F(MetaStreamFormat, PrimitivesHaveTheirByteFormsAndReadBack) {
    struct Case {
        const char* name;
        std::function<void(MetaStream_Binary&)> write;
        Bytes section1;
        std::function<bool(MetaStream_Binary&)> readsBack;
    };
    // Builds a case from one member function that serves both directions, the mode of the stream
    // deciding whether it stores or loads. The value is copied into a local first because these
    // functions take a pointer they may write through.
    auto primitive = [](const char* name, auto member, auto value, Bytes bytes) {
        using T = decltype(value);
        return Case{name,
                    [=](MetaStream_Binary& s) { T v = value; (s.*member)(&v); },
                    bytes,
                    [=](MetaStream_Binary& s) { T v{}; (s.*member)(&v); return v == value; }};
    };
    const Case cases[] = {
        primitive("float", &MetaStream::serialize_float, 1.5f, {0, 0, 0xC0, 0x3F}),
        primitive("double", &MetaStream::serialize_double, 2.0, {0, 0, 0, 0, 0, 0, 0, 0x40}),
        primitive("int", &MetaStream::serialize_int, int32_t(-2), {0xFE, 0xFF, 0xFF, 0xFF}),
        primitive("uint", &MetaStream::serialize_uint, uint32_t(0x01020304), {4, 3, 2, 1}),
        primitive("int8", &MetaStream::serialize_int8, int8_t(-1), {0xFF}),
        primitive("uint8", &MetaStream::serialize_uint8, uint8_t(0x80), {0x80}),
        primitive("int16", &MetaStream::serialize_int16, int16_t(-2), {0xFE, 0xFF}),
        primitive("uint16", &MetaStream::serialize_uint16, uint16_t(0x1234), {0x34, 0x12}),
        primitive("int32", &MetaStream::serialize_int32, int32_t(0x7F000001), {1, 0, 0, 0x7F}),
        primitive("uint32", &MetaStream::serialize_uint32, uint32_t(0xDEADBEEF), {0xEF, 0xBE, 0xAD, 0xDE}),
        primitive("int64", &MetaStream::serialize_int64, int64_t(-2), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        primitive("uint64", &MetaStream::serialize_uint64, uint64_t(0x0102030405060708), {8, 7, 6, 5, 4, 3, 2, 1}),
        primitive("empty String", &MetaStream::serialize_String, String(), {0, 0, 0, 0}),
        primitive("String", &MetaStream::serialize_String, String("abc"), {3, 0, 0, 0, 'a', 'b', 'c'}),
        primitive("true", &MetaStream::serialize_bool, true, {'1'}),
        primitive("false", &MetaStream::serialize_bool, false, {'0'}),
        {"bytes", [](MetaStream_Binary& s) { uint8_t b[3] = {9, 8, 7}; s.serialize_bytes(b, 3); }, {9, 8, 7},
         [](MetaStream_Binary& s) { uint8_t b[3] = {}; s.serialize_bytes(b, 3); return b[0] == 9 && b[1] == 8 && b[2] == 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = WrittenWith(c.write);
        const Layout layout = Split(file);
        EXPECT_EQ(layout.sections[1], c.section1);
        // Primitives written on their own leave the version table empty.
        EXPECT_TRUE(layout.table.empty());

        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
        EXPECT_TRUE(c.readsBack(stream));
        // Reading must end exactly where the section ends, which shows that the reader takes as
        // many bytes as the writer put there.
        EXPECT_EQ(stream.GetPos(), stream.GetSize());
        EXPECT_FALSE(stream.HasError());
    }
}

TEST_F(MetaStreamFormat, SymbolIsEightBytesWithItsTextLengthInTheDebugSection) {
    const Symbol written("Scene Root");
    const Bytes file = WrittenWith([&](MetaStream_Binary& s) {
        Symbol v = written;
        s.serialize_Symbol(&v);
        int32_t after = 5;
        s.serialize_int32(&after);
    });
    const Layout layout = Split(file);
    // Only the 8-byte CRC goes into the default section, so the int follows at offset 8.
    EXPECT_EQ(layout.sections[1], (ByteWriter().U64(written.GetCRC()).U32(5).bytes));
    // The length stored for the text is 0, and no text follows it.
    EXPECT_EQ(layout.sections[2], (ByteWriter().U32(0).bytes));
    ASSERT_EQ(layout.table.size(), 1u);
    EXPECT_EQ(layout.table[0].mTypeSymbolCrc, VersionInfoOf<Symbol>().mTypeSymbolCrc);

    // Readers drop the debug section and read the symbol alone.
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    EXPECT_FALSE(stream.HasDebugSection());
    EXPECT_FALSE(stream.BeginDebugSection());
    // The missing debug section must not move the position in the default one.
    EXPECT_EQ(ReadSymbolAndInt(stream), std::make_pair(written, 5));
    EXPECT_FALSE(stream.HasError());
}

// In the first two cases the character '1' or '0' is the whole value. In the others the value is a
// 4-byte integer that is true when it is not zero, so 0,0,1,0 is true although its first byte is
// 0.
TEST_F(MetaStreamFormat, BoolReadsBothItsForms) {
    const struct {
        Bytes stored;
        bool value;
        uint64_t consumed;
    } cases[] = {
        {{'1'}, true, 1},
        {{'0'}, false, 1},
        {{1, 0, 0, 0}, true, 4},
        {{0, 0, 0, 0}, false, 4},
        {{0, 0, 1, 0}, true, 4},
    };
    for (const auto& c : cases) {
        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(StreamOf(MakeVersion5(c.stored)), MetaStream::eMetaStream_Read));
        // Starts as the opposite, so a read that leaves the variable alone fails.
        bool value = !c.value;
        stream.serialize_bool(&value);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(stream.GetPos(), c.consumed);
    }
}

TEST_F(MetaStreamFormat, WritingABoolStoresItBackNormalised) {
    uint8_t raw = 2;
    bool value;
    memcpy(&value, &raw, 1);
    // Writing goes through a pointer to the caller's variable, which is why the call can change it
    // as well as store it.
    const Bytes file = WrittenWith([&](MetaStream_Binary& s) { s.serialize_bool(&value); });
    EXPECT_EQ(Split(file).sections[1], Bytes{'1'});
    memcpy(&raw, &value, 1);
    EXPECT_EQ(raw, 1);
}

// Reading and writing use the same pair of calls. When writing, EndBlock fills in the size; when
// reading, it moves to the end that the size gives.
TEST_F(MetaStreamFormat, BlocksCountTheirSizeFieldAndReadersContinueAtTheirEnd) {
    const Bytes file = WrittenWith([](MetaStream_Binary& s) {
        s.BeginBlock();
        int32_t a = 1, b = 2;
        s.serialize_int32(&a);
        s.BeginBlock();
        s.EndBlock();
        s.serialize_int32(&b);
        s.EndBlock();
        int32_t after = 3;
        s.serialize_int32(&after);
    });
    // The outer 16 is its size field, the first int, the empty inner block and the second int,
    // four bytes each. The empty block still has its size field and so says 4.
    EXPECT_EQ(Split(file).sections[1], (ByteWriter().U32(16).U32(1).U32(4).U32(2).U32(3).bytes));

    // Stopping inside the block: EndBlock moves on to its end.
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    stream.BeginBlock();
    int32_t a = 0;
    stream.serialize_int32(&a);
    // The position is 8 here, behind the size and the first int, and goes to 16, passing over the
    // inner block and the second int.
    stream.EndBlock();
    int32_t after = 0;
    stream.serialize_int32(&after);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(after, 3);

    // SkipToEndOfBlock jumps over what is left of the innermost block.
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    stream.BeginBlock();
    stream.SkipToEndOfBlock();
    EXPECT_EQ(stream.GetPos(), 16u);
    // Already at the end, so closing the block moves nothing.
    stream.EndBlock();
    EXPECT_EQ(stream.GetPos(), 16u);
    EXPECT_FALSE(stream.HasError());
}

TEST_F(MetaStreamFormat, AsyncAndDebugSectionsFollowTheDefaultSection) {
    const Bytes file = WrittenWith([](MetaStream_Binary& s) {
        int32_t main = 1, late = 2, debug = 3;
        s.serialize_int32(&main);
        // The async section cannot be entered twice, while the debug section below counts its
        // entries and is left only when each has been matched by an end.
        EXPECT_TRUE(s.BeginAsyncSection());
        EXPECT_FALSE(s.BeginAsyncSection());
        s.serialize_int32(&late);
        s.EndAsyncSection();
        EXPECT_TRUE(s.BeginDebugSection());
        EXPECT_TRUE(s.BeginDebugSection());
        s.serialize_int32(&debug);
        s.EndDebugSection();
        EXPECT_EQ(s.GetCurrentSection(), MetaStream_Binary::eSection_Debug);
        s.EndDebugSection();
        EXPECT_EQ(s.GetCurrentSection(), MetaStream_Binary::eSection_Default);
    });
    const Layout layout = Split(file);
    EXPECT_EQ(layout.sections[1], (ByteWriter().U32(1).bytes));
    // Debug is stored ahead of async, although the async int was written first: the order in the
    // file is fixed and does not follow the order of writing.
    EXPECT_EQ(layout.sections[2], (ByteWriter().U32(3).bytes));
    EXPECT_EQ(layout.sections[3], (ByteWriter().U32(2).bytes));

    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    EXPECT_TRUE(stream.HasAsyncSection());
    EXPECT_FALSE(stream.HasDebugSection());
    int32_t main = 0, late = 0;
    stream.serialize_int32(&main);
    ASSERT_TRUE(stream.BeginAsyncSection());
    stream.serialize_int32(&late);
    stream.EndAsyncSection();
    EXPECT_EQ(main, 1);
    EXPECT_EQ(late, 2);
    // The size counted at closing leaves out the debug section, which was dropped when the file
    // was opened.
    EXPECT_EQ(stream.Close(), file.size() - layout.sections[2].size());
}

TEST_F(MetaStreamFormat, PositionsClampWhenReadingAndGrowTheSectionWhenWriting) {
    const Bytes file = WrittenWith([](MetaStream_Binary& s) {
        // Moving past the end while writing is allowed and makes the section longer. The six bytes
        // skipped become zeros and the next byte lands at offset 6.
        EXPECT_EQ(s.SetPos(6), 6u);
        uint8_t last = 9;
        s.serialize_uint8(&last);
        EXPECT_EQ(s.GetSize(), 7u);
    });
    EXPECT_EQ(Split(file).sections[1], (Bytes{0, 0, 0, 0, 0, 0, 9}));

    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    EXPECT_EQ(stream.Advance(6), 6u);
    EXPECT_EQ(stream.SetPos(2), 2u);
    EXPECT_FALSE(stream.HasError());
    // The section has 7 bytes, so reading cannot go beyond 7. Unlike the moves before it, this one
    // marks the stream as failed.
    EXPECT_EQ(stream.SetPos(100), 7u);
    EXPECT_TRUE(stream.HasError());
}

TEST_F(MetaStreamFormat, ReadSubStreamCoversTheNextBytesOfTheSection) {
    const Bytes file = MakeVersion5({1, 2, 3, 4, 5});
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    uint8_t first = 0;
    stream.serialize_uint8(&first);
    Ptr<DataStream> part;
    ASSERT_TRUE(stream.ReadSubStream(part, 3));
    EXPECT_EQ(BytesOf(part), (Bytes{2, 3, 4}));
    EXPECT_EQ(stream.GetPos(), 4u);
    // Asks for 100 bytes with one left and gets that one. Only a request made at the very end of
    // the section returns false.
    ASSERT_TRUE(stream.ReadSubStream(part, 100));
    EXPECT_EQ(BytesOf(part), (Bytes{5}));
    EXPECT_FALSE(stream.ReadSubStream(part, 1));
}

// The secondary section is the debug section, with the same nesting count,
// entered only from the default section; Open drops it, a nested stream keeps it.
TEST_F(MetaStreamFormat, SecondarySectionIsTheDebugSectionEnteredFromTheDefaultOne) {
    // Static constants, so that the lambda below can use them without capturing anything.
    static constexpr int32_t kDefault = MetaStream_Binary::eSection_Default;
    static constexpr int32_t kDebug = MetaStream_Binary::eSection_Debug;
    static constexpr int32_t kAsync = MetaStream_Binary::eSection_Async;
    const Bytes file = WrittenWith([](MetaStream_Binary& s) {
        int32_t main = 1, late = 2, secondary = 3;
        // Leaving without having entered changes nothing.
        s.LeaveSecondarySection();
        EXPECT_EQ(s.GetCurrentSection(), kDefault);
        ASSERT_TRUE(s.EnterSecondarySection());
        EXPECT_EQ(s.GetCurrentSection(), kDebug);
        // Both kinds of entry share one count. It reaches 3 with the next call, falls to 1 after
        // the next two exits, and the stream is back in the default section only at 0.
        EXPECT_TRUE(s.EnterSecondarySection());
        EXPECT_TRUE(s.BeginDebugSection());
        s.serialize_int32(&secondary);
        s.EndDebugSection();
        s.LeaveSecondarySection();
        EXPECT_EQ(s.GetCurrentSection(), kDebug);
        s.LeaveSecondarySection();
        EXPECT_EQ(s.GetCurrentSection(), kDefault);
        s.serialize_int32(&main);
        ASSERT_TRUE(s.BeginAsyncSection());
        // Refused from inside the async section, and the unmatched leave further down must not
        // throw the stream out of that section either.
        EXPECT_FALSE(s.EnterSecondarySection());
        EXPECT_EQ(s.GetCurrentSection(), kAsync);
        s.serialize_int32(&late);
        s.LeaveSecondarySection();
        EXPECT_EQ(s.GetCurrentSection(), kAsync);
        s.EndAsyncSection();
    });
    const Layout layout = Split(file);
    EXPECT_EQ(layout.sections[1], (ByteWriter().U32(1).bytes));
    EXPECT_EQ(layout.sections[2], (ByteWriter().U32(3).bytes));
    EXPECT_EQ(layout.sections[3], (ByteWriter().U32(2).bytes));

    MetaStream_Binary opened;
    ASSERT_TRUE(opened.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    // Opening the file directly drops the debug section, so there is nothing to enter.
    EXPECT_FALSE(opened.EnterSecondarySection());
    EXPECT_EQ(opened.GetCurrentSection(), kDefault);

    MetaStream_Binary outer;
    // The whole file becomes the body of another one. Read as a nested stream it keeps its debug
    // section, which can be entered before the main int has been read.
    ASSERT_TRUE(outer.Open(StreamOf(MakeVersion5(file)), MetaStream::eMetaStream_Read));
    ASSERT_TRUE(outer.BeginNestedStream());
    ASSERT_TRUE(outer.EnterSecondarySection());
    int32_t secondary = 0, main = 0;
    outer.serialize_int32(&secondary);
    outer.LeaveSecondarySection();
    outer.serialize_int32(&main);
    EXPECT_EQ(secondary, 3);
    EXPECT_EQ(main, 1);
    EXPECT_TRUE(outer.EndNestedStream());
}

TEST_F(MetaStreamFormat, NestedStreamIsACompleteStreamInsideTheSection) {
    OneInt inner;
    inner.mValue = 42;
    Bytes nestedBytes;
    const Bytes file = WrittenWith([&](MetaStream_Binary& s) {
        int32_t before = 1, after = 2;
        s.serialize_int32(&before);
        ASSERT_TRUE(s.BeginNestedStream());
        EXPECT_EQ(MetaSerializeFull(&s, &inner, GetMetaClassDescription<OneInt>()), eMetaOp_Succeed);
        ASSERT_TRUE(s.EndNestedStream());
        s.serialize_int32(&after);
    });
    const Layout layout = Split(file);
    // The outer table does not hold the nested stream's types.
    EXPECT_TRUE(layout.table.empty());
    OneInt alone = inner;
    const Bytes expectedNested = WriteObject(alone);
    // The nested part is the same bytes as a file written for the object alone, with its own
    // header and table, between the two ints.
    EXPECT_EQ(layout.sections[1], ByteWriter().U32(1).Append(expectedNested).U32(2).bytes);

    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    int32_t before = 0, after = 0;
    stream.serialize_int32(&before);
    ASSERT_TRUE(stream.BeginNestedStream());
    // While a nested stream is open the version table is the nested one, with one entry. After it
    // ends the outer table is back, which is empty.
    EXPECT_EQ(stream.GetVersionInfoCount(), 1u);
    OneInt read;
    EXPECT_EQ(MetaSerializeFull(&stream, &read, GetMetaClassDescription<OneInt>()), eMetaOp_Succeed);
    ASSERT_TRUE(stream.EndNestedStream());
    // Reads 2 only if ending the nested stream leaves the position right behind its last byte.
    stream.serialize_int32(&after);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(read.mValue, 42);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(stream.GetVersionInfoCount(), 0u);
}

TEST_F(MetaStreamFormat, CloseAndGetStreamGivesTheBytesCloseWrites) {
    Bundle bundle;
    bundle.mId = 3;
    bundle.mName = "name";
    bundle.mTag = Symbol("tag");
    const Bytes toTarget = WriteObject(bundle);

    MetaStream_Binary stream;
    ASSERT_TRUE(stream.OpenForWriteToMemory(ResourceAddress()));
    EXPECT_EQ(MetaSerializeFull(&stream, &bundle, GetMetaClassDescription<Bundle>()), eMetaOp_Succeed);
    Ptr<DataStream> joined;
    EXPECT_EQ(stream.CloseAndGetStream(joined), toTarget.size());
    EXPECT_EQ(BytesOf(joined), toTarget);
    EXPECT_EQ(stream.GetMode(), MetaStream::eMetaStream_Closed);
    // The stream is already closed, so a second close writes nothing and returns 0.
    EXPECT_EQ(stream.Close(), 0u);
}

TEST_F(MetaStreamFormat, MessagesAreReportedAtCloseWithTheirPrefixes) {
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.OpenForWriteToMemory(ResourceAddress()));
    stream.AddMessage(MetaStream_Binary::eMessage_Warning, "odd value");
    stream.AddMessage(MetaStream_Binary::eMessage_Error, "bad value");
    stream.Close();
    EXPECT_NE(console.Text().find("WARNING: odd value\n"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("ERROR: bad value\n"), std::string::npos);
    // Closing has already printed both messages, so none are left to report.
    EXPECT_FALSE(stream.ReportMessages());
}

// ---- Older headers ------------------------------------------------------------------

namespace {

// Stores a body the way the enciphered stream reads it back.
void Encipher(Bytes& file, int32_t layoutNumber, uint32_t start) {
    // The block size and the two intervals depend on the format version, so the same number must
    // be used here as the header stands for.
    const DataStreamLegacyEncrypted::Layout layout = DataStreamLegacyEncrypted::GetLayout(layoutNumber);
    const uint32_t size = layout.mBlockSize;
    // Blocks are counted from start, and a tail shorter than a block stays plain. The cipher
    // interval is tested first, so block 0 is enciphered. With intervals of 3 and 5, for example,
    // blocks 0 and 3 would be enciphered, 1, 2 and 4 inverted, and 5 left as it is.
    for (uint64_t k = 0; start + (k + 1) * size <= file.size(); ++k) {
        uint8_t* const block = file.data() + start + k * size;
        if (k % layout.mCipherInterval == 0)
            Blowfish::GetInstance()->EncryptBuffer(block, size);
        else if (k % layout.mPlainInterval != 0)
            for (uint32_t i = 0; i < size; ++i)
                block[i] = uint8_t(~block[i]);
    }
}

struct OldHeader {
    const char* name;
    // Stored with the low byte first, so 0x4D42494E is the text NIBM in the file.
    uint32_t magic;
    int32_t version;
    // The table holds type names as text instead of their CRCs.
    bool typeNames;
    // One more word stands between the magic and the rest.
    bool extraWord;
    bool enciphered;
};

} // namespace

TEST_F(MetaStreamFormat, EveryOlderHeaderIsRead) {
    // Done before the enciphering below and the reads that have to undo it.
    Blowfish::InitSharedKey();
    // A type named in old tables by a name that has since changed.
    MetaClassDescription* renamed = CreateRuntimeMetaClassDescription("class K3Texture", 4, MetaFlag_NoBlock);
    // Registered so that the table lookup during opening can find it.
    renamed->Insert();

    const OldHeader headers[] = {
        {"NIBM", 0x4D42494E, 1, true, false, false},
        {"SEBM", 0x4D424553, 1, true, false, true},
        {"version 2 (a)", 0xFB4A1764, 2, true, false, true},
        {"version 2 (b)", 0xEB794091, 2, true, false, true},
        {"version 2 (c)", 0x64AFDEFB, 2, true, false, true},
        {"version 3 enciphered", 0x64AFDEAA, 3, false, false, true},
        {"version 3 enciphered after a word", 0x64AFDEBB, 3, false, true, true},
        {"ERTM", 0x4D545245, 3, false, false, false},
        {"MOCM", 0x4D434F4D, 3, false, true, false},
        {"4VSM", 0x4D535634, 4, false, false, false},
    };
    const MetaVersionInfo oneInt = VersionInfoOf<OneInt>();
    // Long, so the body goes well past the table, and a reader that loses the pattern of
    // enciphered blocks returns a different text.
    const std::string text(3000, 'x');
    for (const OldHeader& h : headers) {
        SCOPED_TRACE(h.name);
        ByteWriter w;
        w.U32(h.magic);
        if (h.extraWord)
            w.U32(0xABCDEF01);
        // The magic and the extra word stay plain, because the reader has to recognise the format
        // before it can decipher anything.
        const uint32_t start = uint32_t(w.bytes.size());
        if (h.version == 4)
            w.U32(0).U32(4);   // debug section empty, async section one int
        if (h.typeNames) {
            w.U32(2).Str("struct MetaStreamTest::OneInt").U32(oneInt.mVersionCrc);
            // The old name goes with the current type's version, so the entry matches only if the
            // reader maps the name to K3Texture.
            w.Str("class D3DTexture").U32(GetMetaVersionCrc(renamed));
        } else {
            w.U32(1).U64(oneInt.mTypeSymbolCrc).U32(oneInt.mVersionCrc);
        }
        w.U32(0x5A5A5A5A).Str(text);
        if (h.version == 4)
            w.U32(77);
        Bytes file = w.bytes;
        if (h.enciphered)
            Encipher(file, h.version, start);

        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read)) << console.Text();
        EXPECT_EQ(stream.GetVersion(), h.version);
        // Set when the stored versions agree with the running types, which for the tables with
        // names includes the renamed one.
        EXPECT_TRUE(stream.GetFlags() & MetaStream::eStreamFlag_VersionsMatch);
        ASSERT_EQ(stream.GetVersionInfoCount(), h.typeNames ? 2u : 1u);
        EXPECT_EQ(stream.GetVersionInfo(0)->mTypeSymbolCrc, oneInt.mTypeSymbolCrc);
        if (h.typeNames) {
            EXPECT_EQ(stream.GetVersionInfo(1)->mTypeSymbolCrc, Symbol("K3Texture").GetCRC());
        }
        OneInt object;
        EXPECT_EQ(MetaSerializeFull(&stream, &object, GetMetaClassDescription<OneInt>()), eMetaOp_Succeed);
        EXPECT_EQ(uint32_t(object.mValue), 0x5A5A5A5Au);
        String read;
        stream.serialize_String(&read);
        EXPECT_EQ(read.ToStdString(), text);
        // In version 4 the header gives no size for the default section, so this also checks that
        // the async int behind it is not counted as part of it.
        EXPECT_EQ(stream.GetPos(), stream.GetSize());
        if (h.version == 4) {
            ASSERT_TRUE(stream.BeginAsyncSection());
            int32_t late = 0;
            stream.serialize_int32(&late);
            EXPECT_EQ(late, 77);
        }
        EXPECT_FALSE(stream.HasError());
    }
    EXPECT_EQ(console.Text().find("ERROR"), std::string::npos) << console.Text();
}

TEST_F(MetaStreamFormat, OldTablesWarnAboutUnknownTypesAndKeepTheirNameSymbol) {
    // A NIBM file whose table has one name that no registered type answers to, with version 5, and
    // no body.
    const Bytes file = ByteWriter().U32(0x4D42494E).U32(1).Str("class NoSuchType").U32(5).bytes;
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    ASSERT_EQ(stream.GetVersionInfoCount(), 1u);
    // The entry is kept under the CRC of the name without "class", so the count and order of the
    // table stay as stored.
    EXPECT_EQ(stream.GetVersionInfo(0)->mTypeSymbolCrc, Symbol("NoSuchType").GetCRC());
    EXPECT_FALSE(stream.GetFlags() & MetaStream::eStreamFlag_VersionsMatch);
    EXPECT_NE(console.Text().find("WARNING:"), std::string::npos);
    EXPECT_NE(console.Text().find("class NoSuchType"), std::string::npos);
}

TEST_F(MetaStreamFormat, OlderSymbolsSkipTheirTextInTheSameSection) {
    const Symbol symbol("Light");
    // An ERTM file with an empty table. The symbol's text follows its CRC directly instead of
    // lying in a debug section.
    const Bytes file = ByteWriter().U32(0x4D545245).U32(0).U64(symbol.GetCRC()).Str("Light").U32(9).bytes;
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    // Gives 9 only if the length and the five characters of the text are passed over.
    EXPECT_EQ(ReadSymbolAndInt(stream), std::make_pair(symbol, 9));
    EXPECT_FALSE(stream.HasError());
}

// ---- Members the running type no longer has ----------------------------------------

namespace MetaStreamTest {
struct Before;
struct After;
}
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::Before);
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::After);

namespace MetaStreamTest {

// The layout a file was written with...
struct Before {
    int32_t mKeep = 0;
    Counter mGone;         // blocked
    int32_t mAlsoGone = 0; // not blocked
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static, so the member descriptions outlive this call.
        static MetaMemberDescription keep, gone, alsoGone;
        AddMember(d, keep, "mKeep", offsetof(Before, mKeep), GetMetaClassDescription<int32_t>());
        AddMember(d, gone, "mGone", offsetof(Before, mGone), GetMetaClassDescription<Counter>());
        AddMember(d, alsoGone, "mAlsoGone", offsetof(Before, mAlsoGone), GetMetaClassDescription<int32_t>());
    }
};

// ...and the type that reads it now.
struct After {
    int32_t mKeep = 0;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription keep;
        AddMember(d, keep, "mKeep", offsetof(After, mKeep), GetMetaClassDescription<int32_t>());
    }
};

// The stored layout of Before, handed out for After's symbol.
class BeforeLayout : public MetaStoredLayout {
public:
    uint32_t GetMemberCount() const override { return 3; }
    // The members stand in the order they have in the file, with the flag telling which one is in
    // a block. The index must be below 3; it is not checked.
    MetaStoredMember GetMember(uint32_t index) const override {
        const MetaStoredMember members[3] = {
            {"mKeep", GetMetaClassDescription<int32_t>()->mHash.GetCRC(), 4, false, nullptr},
            {"mGone", GetMetaClassDescription<Counter>()->mHash.GetCRC(), 4, true, nullptr},
            {"mAlsoGone", GetMetaClassDescription<int32_t>()->mHash.GetCRC(), 4, false, nullptr},
        };
        return members[index];
    }
    // Answers only for After's symbol together with Before's version, the pair that the patched
    // table entry below carries. Any other request gets null.
    static const MetaStoredLayout* Retrieve(uint64_t symbol, uint32_t versionCrc) {
        static const BeforeLayout layout;
        return symbol == VersionInfoOf<After>().mTypeSymbolCrc && versionCrc == VersionInfoOf<Before>().mVersionCrc
                   ? &layout
                   : nullptr;
    }
};

} // namespace MetaStreamTest

TEST_F(MetaStreamFormat, StoredMembersTheTypeLacksAreSkippedOrHandedToTheHandler) {
    Before before;
    before.mKeep = 11;
    before.mGone.mCount = 22;
    before.mAlsoGone = 33;
    Bytes file = WriteObject(before);
    // Present the stored object as an After written with Before's layout.
    const uint64_t afterSymbol = VersionInfoOf<After>().mTypeSymbolCrc;
    // Makes sure that the first table entry is the object's own before it is overwritten.
    ASSERT_EQ(Split(file).table[0].mTypeSymbolCrc, VersionInfoOf<Before>().mTypeSymbolCrc);
    // The first entry starts right behind the 20-byte header. Only its symbol is replaced; the
    // version stays Before's and so differs from After's, which leads the reader to the stored
    // layout.
    memcpy(file.data() + 20, &afterSymbol, 8);

    StoredLayoutsFrom<&BeforeLayout::Retrieve> layouts;
    // Held in an optional so that the service can be taken away again before the checks at the
    // end.
    std::optional<ScopedService<MetaStoredLayoutService>> installed(std::in_place, layouts);

    struct Seen {
        std::vector<std::string> offered;
        int32_t alsoGone = 0;
    } seen;
    // Declines mGone, which leaves the skipping to the stream, and takes mAlsoGone by reading its
    // four bytes itself. A handler that returns true must have consumed the member. It captures
    // nothing, so its results go through the user pointer.
    auto handler = [](MetaStream* stream, const MetaStoredMember& member, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->offered.push_back(member.mpName);
        if (std::string(member.mpName) != "mAlsoGone")
            return false;
        stream->serialize_int32(&s->alsoGone);
        return true;
    };
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    ASSERT_TRUE(stream.PushMissingMemberHandler(handler, &seen));
    After after;
    EXPECT_EQ(MetaSerializeFull(&stream, &after, GetMetaClassDescription<After>()), eMetaOp_Succeed) << console.Text();
    stream.PopMissingMemberHandler();
    // Both ways of passing a lost member must end at the same place, the end of the stored object.
    EXPECT_EQ(stream.GetPos(), stream.GetSize());
    EXPECT_FALSE(stream.HasError());
    installed.reset();

    EXPECT_EQ(after.mKeep, 11);
    // mKeep is missing here because the running type still has it; the other two are offered in
    // stored order.
    EXPECT_EQ(seen.offered, (std::vector<std::string>{"mGone", "mAlsoGone"}));
    EXPECT_EQ(seen.alsoGone, 33);
}

// A block's size is patched where the block starts, whether those bytes are
// still buffered or already written; a block whose end lies before its start
// fails the stream instead of being patched anywhere.
TEST_F(MetaStreamFormat, BlockSizesArePatchedAtTheBlockStartOnly) {
    const struct {
        const char* name;
        uint32_t before;        // bytes written ahead of the block
        uint32_t inside;        // bytes written inside it
        int64_t moveTo;         // SetPos before EndBlock; -1 leaves the position alone
        bool fails;
    } cases[] = {
        {"buffered", 3, 5, -1, false},
        {"flushed", 1000, 700, -1, false},
        {"moved forward", 10, 2, 600, false},
        {"moved back before the start", 1000, 8, 0, true},
        {"moved back inside the buffer", 100, 8, 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.Clear();
        bool failed = false;
        const Bytes file = WrittenWith([&](MetaStream_Binary& s) {
            for (uint32_t i = 0; i < c.before; ++i) {
                uint8_t b = 0xAB;
                s.serialize_uint8(&b);
            }
            s.BeginBlock();
            for (uint32_t i = 0; i < c.inside; ++i) {
                uint8_t b = 0xCD;
                s.serialize_uint8(&b);
            }
            // Moves the position while the block is still open, so that EndBlock takes the new
            // position as the block's end.
            if (c.moveTo >= 0)
                s.SetPos(uint64_t(c.moveTo));
            s.EndBlock();
            // Taken before the stream is closed, straight after the step that may fail.
            failed = s.HasError();
        });
        EXPECT_EQ(failed, c.fails) << console.Text();
        // A failed stream makes no promise about its bytes, so they are not looked at.
        if (c.fails)
            continue;
        const Bytes& section = Split(file).sections[1];
        ASSERT_GE(section.size(), c.before + 4);
        uint32_t size = 0;
        memcpy(&size, section.data() + c.before, 4);
        // Without a move the end is the start, the size field and the contents: 3 + 4 + 5 = 12,
        // which gives a size of 9. After a move to 600 from a block that starts at 10 the size is
        // 590, although only two bytes were written inside.
        const uint64_t end = c.moveTo >= 0 ? uint64_t(c.moveTo) : c.before + 4 + c.inside;
        EXPECT_EQ(size, end - c.before);
        // The byte just ahead of the block must be untouched, which shows that the patch did not
        // begin too early.
        EXPECT_EQ(section[c.before - 1], 0xAB);
    }
}
