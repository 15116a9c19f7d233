// Version record files in a folder mounted under "<>": an object stored with
// an older layout read into the current type through the record file written
// beside it, the two names a record is looked up by, and failures that stay
// failures.

#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/metastream/VersionInfoFiles.h"

#include "HandleTestSupport.h"
#include "../metastream/VersionRecordTestSupport.h"

#include <cstring>

namespace VersionFileTest {
// Checks that an object stored with an older layout can be read into its current type. A stored
// Before has its type symbol overwritten with After's, and Before's layout is saved as a version
// record under that symbol. ReadResourceObject then needs the record, found by symbol and version
// CRC, to match stored members to current ones. Other tests call RetrieveCompiledVersionInfo
// directly to check file names and failed lookups. The fixture installs the meta stream services
// after the base set-up and removes them before the base tear-down.
struct Before;
struct After;
}
// These lines stand outside the namespace and use the full type names, which is why both types are
// declared above before they are defined.
ENGINE_STRUCT_TYPE_NAME(VersionFileTest::Before);
ENGINE_STRUCT_TYPE_NAME(VersionFileTest::After);

namespace VersionFileTest {

using HandleTest::HandleFixture;
using MetaStreamTest::AddMember;
using MetaStreamTest::Bytes;
using MetaStreamTest::Counter;
using MetaStreamTest::OffsetOf;
using MetaStreamTest::RecordFileBytes;

// The layout an older build wrote...
struct Before {
    int32_t mCount = 0;
    String mTitle;
    Counter mCounter;      // blocked
    int32_t mFlag = 0;
    // After has no member of this name, so the reader has to pass over the stored value.
    int32_t mDropped = 0;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static, so that the entries handed to AddMember by reference still exist after this
        // function returns.
        static MetaMemberDescription m[5];
        // The order of these calls is the order of members in the record: the first test expects
        // the type of mTitle at index 1.
        AddMember(d, m[0], "mCount", OffsetOf(&Before::mCount), GetMetaClassDescription<int32_t>());
        AddMember(d, m[1], "mTitle", OffsetOf(&Before::mTitle), GetMetaClassDescription<String>());
        AddMember(d, m[2], "mCounter", OffsetOf(&Before::mCounter), GetMetaClassDescription<Counter>());
        AddMember(d, m[3], "mFlag", OffsetOf(&Before::mFlag), GetMetaClassDescription<int32_t>());
        AddMember(d, m[4], "mDropped", OffsetOf(&Before::mDropped), GetMetaClassDescription<int32_t>());
    }
};

// ...and the type as it is now: reordered, one member renamed, one retyped,
// one removed, one added.
struct After {
    // First here but third in Before, so reading members by position would go wrong at once.
    Counter mCounter;
    bool mFlag = false;
    // Members are matched by name. The stored mTitle is a String too, but must not end up here,
    // and the default text shows whether it did.
    String mCaption = "untouched";
    int32_t mCount = 0;
    // Not zero, so the test can tell a default that was kept from a member that was cleared.
    int32_t mAdded = 5;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription m[5];
        AddMember(d, m[0], "mCounter", OffsetOf(&After::mCounter), GetMetaClassDescription<Counter>());
        AddMember(d, m[1], "mFlag", OffsetOf(&After::mFlag), GetMetaClassDescription<bool>());
        AddMember(d, m[2], "mCaption", OffsetOf(&After::mCaption), GetMetaClassDescription<String>());
        AddMember(d, m[3], "mCount", OffsetOf(&After::mCount), GetMetaClassDescription<int32_t>());
        AddMember(d, m[4], "mAdded", OffsetOf(&After::mAdded), GetMetaClassDescription<int32_t>());
    }
};

MetaClassDescription* BeforeType() { return GetMetaClassDescription<Before>(); }
MetaClassDescription* AfterType() { return GetMetaClassDescription<After>(); }
// Together with a version CRC, this symbol is the key by which a record is looked up.
uint64_t AfterSymbol() { return AfterType()->mHash.GetCRC(); }

// Before's record as the older build would have stored it for the type's
// current name.
SerializedVersionInfo OlderRecordOfAfter() {
    // A copy, so that changing the symbol leaves Before's own record alone. The version CRC and
    // the members remain those of Before.
    SerializedVersionInfo record = *GetSerializedVersionInfo(BeforeType());
    record.mTypeSymbolCrc = AfterSymbol();
    return record;
}

class VersionRecordFiles : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        InstallMetaStreamServices();
    }
    void TearDown() override {
        RemoveMetaStreamServices();
        HandleFixture::TearDown();
    }

    // Collects console output for the failure messages, and for the last test, which searches it.
    ConsoleCapture console;
};

TEST_F(VersionRecordFiles, OlderLayoutIsReadThroughTheRecordWrittenBesideIt) {
    Before before;
    before.mCount = 41;
    before.mTitle = "old title";
    before.mCounter.mCount = 9;
    before.mFlag = 7;
    before.mDropped = 13;
    Bytes file = MetaStreamTest::WriteObject(before);
    ASSERT_FALSE(file.empty());
    // The stored object claims to be an After, of Before's layout.
    uint64_t firstEntry = 0;
    // The eight bytes at offset 20 hold the type symbol. Comparing them with Before's first stops
    // the test if the header is laid out differently, rather than overwriting the wrong bytes.
    memcpy(&firstEntry, file.data() + 20, 8);
    ASSERT_EQ(firstEntry, BeforeType()->mHash.GetCRC());
    const uint64_t afterSymbol = AfterSymbol();
    // Only the symbol changes. The version CRC behind it, at offset 28, still names Before's
    // layout.
    memcpy(file.data() + 20, &afterSymbol, 8);
    WriteFile("stored.bin", file);

    const SerializedVersionInfo record = OlderRecordOfAfter();
    // With equal CRCs the stored layout would pass for the current one, and the record would not
    // be needed.
    ASSERT_NE(record.mVersionCrc, GetMetaVersionCrc(AfterType()));
    ASSERT_TRUE(WriteVersionInfoFile(*mLocation, record));
    // Passing false asks for the normalised name, which drops the leading "struct" as well as the
    // colons: VersionFileTest::After begins as VersionFileTestAfter.
    const String fileName = MakeVersionInfoFileName(afterSymbol, record.mVersionCrc, false);
    EXPECT_EQ(fileName.find("VersionFileTestAfter("), 0u);
    EXPECT_FALSE(ReadFile(fileName.ToStdString()).empty()) << "the record lies in the folder under its name";

    void* object = nullptr;
    const bool read = ReadResourceObject(mLocation.Get(), Symbol("stored.bin"), AfterType(), object);
    ASSERT_NE(object, nullptr);
    auto* after = static_cast<After*>(object);
    EXPECT_TRUE(read) << console.Text();
    EXPECT_EQ(after->mCount, 41);
    EXPECT_EQ(after->mCounter.mCount, 9u);
    EXPECT_TRUE(after->mFlag);                  // int32 7 converted
    EXPECT_EQ(after->mCaption, "untouched");    // stored under another name
    EXPECT_EQ(after->mAdded, 5);                // not stored at all
    AfterType()->Delete(object);

    // The record is fetched by the same key the reader needs. It must describe Before's five
    // members and carry the name of the file it came from.
    const SerializedVersionInfo* stored = RetrieveCompiledVersionInfo(afterSymbol, record.mVersionCrc);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mFileName, fileName);
    ASSERT_EQ(stored->GetMemberCount(), 5u);
    EXPECT_EQ(stored->mMembers[1].mTypeName, "class String");
}

TEST_F(VersionRecordFiles, NormalisedNameIsTriedBeforeTheRawName) {
    const uint64_t symbol = AfterSymbol();
    SerializedVersionInfo record = OlderRecordOfAfter();
    const struct {
        const char* what;
        // Each row has a CRC of its own, so an answer remembered for one row cannot serve another.
        uint32_t crc;
        bool normalised;
        bool raw;
    } cases[] = {
        {"normalised name only", 0x5001, true, false},
        {"raw name only", 0x5002, false, true},
        {"both names", 0x5003, true, true},
        {"neither", 0x5004, false, false},
    };
    for (const auto& c : cases) {
        const String normalised = MakeVersionInfoFileName(symbol, c.crc, false);
        const String raw = MakeVersionInfoFileName(symbol, c.crc, true);
        ASSERT_EQ(raw, "struct" + normalised) << c.what;
        record.mVersionCrc = c.crc;
        // The size serves as a tag for the file that was read: 1 in the normalised file, 2 in the
        // raw one. With both present, as for 0x5003, finding 1 shows that the normalised name won.
        record.mSize = 1;
        if (c.normalised)
            WriteFile(normalised.ToStdString(), RecordFileBytes(record));
        record.mSize = 2;
        if (c.raw)
            WriteFile(raw.ToStdString(), RecordFileBytes(record));

        const SerializedVersionInfo* found = RetrieveCompiledVersionInfo(symbol, c.crc);
        if (!c.normalised && !c.raw) {
            EXPECT_EQ(found, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.what;
        EXPECT_EQ(found->mSize, c.normalised ? 1 : 2) << c.what;
        EXPECT_EQ(found->mFileName, c.normalised ? normalised : raw) << c.what;
    }
}

TEST_F(VersionRecordFiles, AFailedLookupStaysAFailure) {
    const uint64_t symbol = AfterSymbol();
    SerializedVersionInfo record = OlderRecordOfAfter();
    Bytes hugeCount = RecordFileBytes(record);
    // The member count field of the body: marker, format, symbol, CRC, size, blocked.
    const size_t countAt = 20 + 4 + 4 + 8 + 4 + 4 + 1;
    // That is 268,435,456 members, far more than the few bytes after the count could describe.
    const uint32_t count = 0x10000000;
    memcpy(hugeCount.data() + countAt, &count, 4);
    const struct {
        const char* what;
        uint32_t crc;
        Bytes content;   // empty: no file at first
    } cases[] = {
        {"no file", 0x6001, {}},
        {"not a meta stream", 0x6002, Bytes(40, 0xEE)},
        {"member count beyond the bytes left", 0x6003, hugeCount},
    };
    for (const auto& c : cases) {
        const std::string name = MakeVersionInfoFileName(symbol, c.crc, false).ToStdString();
        // Set before the good file is written below, so that its content agrees with the CRC in
        // its name.
        record.mVersionCrc = c.crc;
        if (!c.content.empty())
            WriteFile(name, c.content);
        EXPECT_EQ(RetrieveCompiledVersionInfo(symbol, c.crc), nullptr) << c.what;

        // A good file put there behind the cache's back is not looked at...
        WriteFile(name, RecordFileBytes(record));
        EXPECT_EQ(RetrieveCompiledVersionInfo(symbol, c.crc), nullptr) << c.what;
        // ...one stored through the writer is.
        ASSERT_TRUE(WriteVersionInfoFile(*mLocation, record)) << c.what;
        // The writer stored the same record that was just ignored, so the new answer comes from
        // the way it was stored and not from its content.
        const SerializedVersionInfo* found = RetrieveCompiledVersionInfo(symbol, c.crc);
        ASSERT_NE(found, nullptr) << c.what;
        EXPECT_EQ(found->GetMemberCount(), 5u) << c.what;
    }
}

TEST_F(VersionRecordFiles, ObjectFailsWhenItsStoredLayoutIsMissing) {
    Before before;
    Bytes file = MetaStreamTest::WriteObject(before);
    ASSERT_FALSE(file.empty());
    const uint64_t afterSymbol = AfterSymbol();
    memcpy(file.data() + 20, &afterSymbol, 8);
    // No record is written for this CRC, so the type is known but its stored layout cannot be
    // found.
    const uint32_t unknownCrc = 0x7001;
    memcpy(file.data() + 28, &unknownCrc, 4);
    WriteFile("orphan.bin", file);

    // The second attempt checks that a lookup which has already failed once still makes the read
    // fail.
    for (int attempt = 0; attempt < 2; ++attempt) {
        void* object = nullptr;
        EXPECT_FALSE(ReadResourceObject(mLocation.Get(), Symbol("orphan.bin"), AfterType(), object)) << attempt;
        AfterType()->Delete(object);
    }
    // The message shows that the missing layout was noticed and reported, beyond the plain false
    // from the read.
    EXPECT_NE(console.Text().find("stored layout not found"), std::string::npos) << console.Text();
}

} // namespace VersionFileTest
