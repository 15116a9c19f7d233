// Version record bodies through the binary meta stream: the current format
// written and read back, the old format with type names, and stored counts
// and sizes that do not fit the data.

#include "VersionRecordTestSupport.h"

#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/metastream/VersionInfoFiles.h"
#include "GameEngine/resources/Blowfish.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

// Reads a record body from a file whose default section holds it.
struct ReadResult {
    // Kept apart from streamError because a record can be refused while the stream itself is in
    // order, as with an unknown format number. If the stream does not open, both stay false.
    bool read = false;
    bool streamError = false;
    SerializedVersionInfo record;
};

// The preset symbol is stored before the read, so a test can tell a symbol that was found in the
// data from one that was kept.
ReadResult ReadRecord(const Bytes& body, uint64_t presetSymbol = 0) {
    ReadResult result;
    result.record.mTypeSymbolCrc = presetSymbol;
    MetaStream_Binary stream;
    if (!stream.Open(StreamOf(MakeVersion5(body)), MetaStream::eMetaStream_Read))
        return result;
    result.read = result.record.Read(stream);
    // Asked before Close, while the stream still stands where the read left it.
    result.streamError = stream.HasError();
    stream.Close();
    return result;
}

// The body of a current-format record: header fields, then the members.
ByteWriter CurrentHeader(uint64_t symbol, uint32_t crc, int32_t memberCount) {
    ByteWriter w;
    // An old record has the length of its leading text in the first four bytes; 0xFFFFFFFF there
    // marks the newer layout, and the 1 after it is the format number. The flag is the character
    // '1', not the byte 1. A member count of -1 goes out as 0xFFFFFFFF through the cast.
    w.U32(0xFFFFFFFF).U32(1).U64(symbol).U32(crc).U32(8).U8('1').U32(uint32_t(memberCount));
    return w;
}

uint64_t SymbolOf(MetaClassDescription* description) { return description->mHash.GetCRC(); }

class VersionRecordStream : public testing::Test {
protected:
    ConsoleCapture console;
};

TEST_F(VersionRecordStream, WrittenRecordReadsBackWhole) {
    // A copy, so that the change on the next line stays out of the record that the description
    // supplies.
    SerializedVersionInfo written = *GetSerializedVersionInfo(GetMetaClassDescription<Bundle>());
    written.mMembers[2].mMemberVersionCrc = 0xABCDEF01;   // as a stored file would carry
    const Bytes file = RecordFileBytes(written);
    // The comparison below takes bytes 16 to 19 of the file by iterator, which an empty file could
    // not supply.
    ASSERT_FALSE(file.empty());
    // No version table: the body is plain fields.
    EXPECT_EQ(ByteWriter().U32(0).bytes, Bytes(file.begin() + 16, file.begin() + 20));

    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(StreamOf(file), MetaStream::eMetaStream_Read));
    SerializedVersionInfo read;
    ASSERT_TRUE(read.Read(stream)) << console.Text();
    // The read must stop exactly at the end. Bytes left over would mean that writer and reader
    // disagree about a field, even if the values compared below happened to match.
    EXPECT_EQ(stream.GetPos(), stream.GetSize());
    EXPECT_EQ(read.mTypeSymbolCrc, written.mTypeSymbolCrc);
    EXPECT_EQ(read.mVersionCrc, written.mVersionCrc);
    EXPECT_EQ(read.mSize, written.mSize);
    EXPECT_EQ(read.mbBlocked, written.mbBlocked);
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(read.mMembers.size(), written.mMembers.size());
    for (size_t i = 0; i < read.mMembers.size(); ++i) {
        const SerializedVersionInfo::MemberDesc& a = read.mMembers[i];
        const SerializedVersionInfo::MemberDesc& b = written.mMembers[i];
        EXPECT_EQ(a.mName, b.mName);
        EXPECT_EQ(a.mTypeName, b.mTypeName);
        EXPECT_EQ(a.mTypeSymbolCrc, b.mTypeSymbolCrc);
        EXPECT_EQ(a.mbBlocked, b.mbBlocked);
        EXPECT_EQ(a.mSize, b.mSize);
        EXPECT_EQ(a.mMemberVersionCrc, b.mMemberVersionCrc);
    }
}

TEST_F(VersionRecordStream, MemberTypeNamesAreOptional) {
    const uint64_t int32Symbol = SymbolOf(GetMetaClassDescription<int32_t>());
    ByteWriter w = CurrentHeader(7, 9, 1);
    // The member ends after its version number, so the body stops where a type name would begin.
    w.Str("mValue").U64(int32Symbol).U32(4).U8('0').U32(0);
    const ReadResult without = ReadRecord(w.bytes);
    ASSERT_TRUE(without.read) << console.Text();
    ASSERT_EQ(without.record.mMembers.size(), 1u);
    // The name stays empty although the symbol belongs to a registered type: it is not filled in
    // from the symbol.
    EXPECT_EQ(without.record.mMembers[0].mTypeName, "");
    EXPECT_EQ(without.record.mMembers[0].mTypeSymbolCrc, int32Symbol);

    // Appends to the same writer, so the second body is the first one plus the name.
    w.Str("int32");
    const ReadResult with = ReadRecord(w.bytes);
    ASSERT_TRUE(with.read);
    EXPECT_EQ(with.record.mMembers[0].mTypeName, "int32");
}

TEST_F(VersionRecordStream, OldFormatNamesTypesByText) {
    const uint64_t oneInt = SymbolOf(GetMetaClassDescription<OneInt>());
    const uint64_t int32Symbol = SymbolOf(GetMetaClassDescription<int32_t>());
    ByteWriter w;
    w.Str("a leading text nobody reads");
    // In the old layout the type's name stands where the newer one has a symbol, followed by the
    // version, the size, the flag and the member count.
    w.Str("struct MetaStreamTest::OneInt").U32(0x1234).U32(4).U8('1').U32(2);
    w.Str("mValue").Str("int32").U32(4).U8('0').U32(0);
    w.Str("mGone").Str("class NoSuchType").U32(12).U8('1').U32(5);
    // The preset 0x77 must give way here, because the type named in the body is registered.
    const ReadResult result = ReadRecord(w.bytes, 0x77);
    ASSERT_TRUE(result.read) << console.Text();
    EXPECT_EQ(result.record.mTypeSymbolCrc, oneInt);
    EXPECT_EQ(result.record.mVersionCrc, 0x1234u);
    ASSERT_EQ(result.record.mMembers.size(), 2u);
    EXPECT_EQ(result.record.mMembers[0].mTypeSymbolCrc, int32Symbol);
    EXPECT_EQ(result.record.mMembers[0].mTypeName, "int32");
    // An unregistered member type is no failure: its symbol becomes 0, and its size and version
    // are still taken.
    EXPECT_EQ(result.record.mMembers[1].mTypeSymbolCrc, 0u);   // not registered
    EXPECT_EQ(result.record.mMembers[1].mSize, 12);
    EXPECT_EQ(result.record.mMembers[1].mMemberVersionCrc, 5u);

    // A type nobody registered keeps the symbol the record was asked for.
    ByteWriter unknown;
    // The empty first string is the leading text, which must be present before the type's name
    // even when it says nothing.
    unknown.Str("").Str("class NoSuchType").U32(1).U32(0).U8('0').U32(0);
    const ReadResult kept = ReadRecord(unknown.bytes, 0x77);
    ASSERT_TRUE(kept.read);
    EXPECT_EQ(kept.record.mTypeSymbolCrc, 0x77u);
}

TEST_F(VersionRecordStream, CountsAndSizesThatDoNotFitAreRefused) {
    const uint64_t int32Symbol = SymbolOf(GetMetaClassDescription<int32_t>());
    // One complete member, reused so that the wrong count is the one thing amiss in the cases
    // built on it.
    const Bytes member = ByteWriter().Str("mValue").U64(int32Symbol).U32(4).U8('0').U32(0).bytes;
    const struct {
        const char* what;
        Bytes body;
        // True for all but the unknown format. There the bytes can be read without trouble and
        // only the number 2 is refused, so the stream reports no error. In the long-name case the
        // 17 filler bytes equal the fixed fields after a name, 8 + 4 + 1 + 4, so a smallest member
        // would fit and the name's own length has to be caught.
        bool streamError;
    } cases[] = {
        {"member count far beyond the data", CurrentHeader(1, 2, 0x7FFFFFFF).Append(member).bytes, true},
        {"one member more than the bytes hold", CurrentHeader(1, 2, 2).Append(member).bytes, true},
        {"negative member count", CurrentHeader(1, 2, -1).Append(member).bytes, true},
        {"negative member size",
         CurrentHeader(1, 2, 1).Str("mValue").U64(int32Symbol).U32(0xFFFFFFF0).U8('0').U32(0).bytes, true},
        {"member name longer than the data", CurrentHeader(1, 2, 1).U32(1000).Append(Bytes(17, 'x')).bytes, true},
        {"old leading text longer than the data", ByteWriter().U32(0x7FFFFFF0).Text("abc").bytes, true},
        {"old leading text of negative length", ByteWriter().U32(0xFFFFFFF0).Text("abc").bytes, true},
        {"cut short in the header", ByteWriter().U32(0xFFFFFFFF).U32(1).U32(5).bytes, true},
        {"unknown format", ByteWriter().U32(0xFFFFFFFF).U32(2).Append(CurrentHeader(1, 2, 0).bytes).bytes, false},
    };
    for (const auto& c : cases) {
        console.Clear();
        const ReadResult result = ReadRecord(c.body);
        EXPECT_FALSE(result.read) << c.what;
        EXPECT_EQ(result.streamError, c.streamError) << c.what;
        // Refused before a member is taken in.
        EXPECT_TRUE(result.record.mMembers.empty()) << c.what;
        EXPECT_NE(console.Text().find("ERROR"), std::string::npos) << c.what;
    }
}

} // namespace

// The record-file reader is installed by whoever starts the engine (or a
// test that needs it), never by making a stream.
TEST_F(VersionRecordStream, MakingStreamsLeavesTheRecordReaderAlone) {
    // Remembered so that the last lines can put it back: the service is shared by the whole
    // process, and later tests may rely on it.
    VersionInfoFileService* const saved = Service<VersionInfoFileService>::Get();
    RemoveMetaStreamServices();
    {
        MetaStream_Binary binary;
        // The constructor that takes a cipher is checked as well, because each way of making a
        // stream could install services on its own.
        MetaStream_Binary withCipher(Blowfish::GetInstance());
        MetaStream_JSON json;
        EXPECT_FALSE(Service<VersionInfoFileService>::IsInstalled());
    }
    InstallMetaStreamServices();
    EXPECT_TRUE(Service<VersionInfoFileService>::IsInstalled());
    // Takes the engine's services out again, so that the restoring step starts from none
    // installed.
    RemoveMetaStreamServices();
    EXPECT_FALSE(Service<VersionInfoFileService>::IsInstalled());
    // If nothing was installed at the start, nothing is installed at the end either.
    if (saved)
        Service<VersionInfoFileService>::Install(*saved);
}
