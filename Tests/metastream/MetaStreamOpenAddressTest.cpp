/*
 * Opens meta streams by resource address, in binary and JSON form, against a temporary folder
 * mounted as a location, and looks at the files that result. Writes go through OpenAddress, the
 * serializer and Close, and the folder is then inspected directly for sizes, contents and stray
 * entries. The tests cover creating, finding and rewriting a resource, refused addresses, and when
 * a rewrite replaces the old bytes. The last test stands apart from the folder: it checks the
 * description of MetaVersionInfo and its round trip through both formats.
 */
#include "MetaStreamJSONTestSupport.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/metastream/JsonTextWriter.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include "../resources/LocationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace MetaStreamTest;

namespace {

using StreamMaker = std::function<std::unique_ptr<MetaStream_Binary>()>;

// Both makers return the base pointer type, so a test body is written once and run for each
// format. Tests call make again where they want a stream without earlier state.
const struct StreamKind {
    const char* name;
    StreamMaker make;
} kStreamKinds[] = {
    {"binary", [] { return std::make_unique<MetaStream_Binary>(); }},
    {"JSON", [] { return std::make_unique<MetaStream_JSON>(); }},
};

// A folder mounted under "<>" as the location "<Saves>/".
class MetaStreamOpenAddress : public TempFolderTest {
protected:
    // A fatal assertion here makes gtest skip the test body but still run TearDown, so TearDown
    // has to cope with an mpSaves that was never set. The master location has to exist before the
    // new one can be added as its child.
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(mServices.ok);
        CreateMasterLocation();
        mFolder = Folder("saves");
        ResourceConcreteLocation_Directory::Create(mpSaves, Symbol("<Saves>/"), String(mFolder), false);
        ASSERT_TRUE(mpSaves);
        ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("saves"), 10, mpSaves.Get()));
    }
    // Drops the fixture's reference to the location before the base class tears down the folder it
    // stands for.
    void TearDown() override {
        mpSaves = nullptr;
        TempFolderTest::TearDown();
    }

    // True only if the serializer succeeds and Close then reports a non-zero length. Close is
    // skipped after a serializer failure, which leaves the stream open for the caller.
    static bool Write(MetaStream_Binary& stream, Bundle& bundle) {
        return MetaSerializeFull(&stream, &bundle, GetMetaClassDescription<Bundle>()) == eMetaOp_Succeed &&
               stream.Close() != 0;
    }
    // The result is kept before closing, so the stream is closed whether or not the read worked
    // and can be opened again.
    static bool Read(MetaStream_Binary& stream, Bundle& bundle) {
        const bool read = MetaSerializeFull(&stream, &bundle, GetMetaClassDescription<Bundle>()) == eMetaOp_Succeed;
        stream.Close();
        return read;
    }

    // Declared first among these members, so it is constructed before them and destroyed after
    // them: the job scheduler, heap and chunk cache outlive the location held by mpSaves.
    ContainerServices mServices;
    ConsoleCapture mConsole;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mpSaves;
};

} // namespace

// For each format the resource is created by text, read by name, rewritten by name and read by
// text, so either form of address has to lead to the same file.
TEST_F(MetaStreamOpenAddress, RoundTripThroughAFolderUnderTheMaster) {
    for (const StreamKind& kind : kStreamKinds) {
        SCOPED_TRACE(kind.name);
        // The second format must also begin by creating the resource. On the first pass there is
        // no file, and remove then just returns false.
        std::filesystem::remove(mFolder + "Game.save");
        const ResourceAddressString byText = ResourceAddressString::ConstructFromText("logical:<Saves>/Game.save");
        // Carries only the symbol, without location or spelling. The lower-case text has to match
        // the file created as "Game.save".
        const ResourceAddress byName = ResourceAddress::ConstructFromSymbol(Symbol("game.save"));

        // A new resource: the text form gives the spelling it is created under.
        Bundle written;
        FillBundle(written, 30, "first", "line %d", 3);
        std::unique_ptr<MetaStream_Binary> stream = kind.make();
        ASSERT_TRUE(stream->OpenAddress(byText, MetaStream::eMetaStream_Write)) << mConsole.Text();
        EXPECT_EQ(Symbol("game.save"), stream->GetStreamName());
        ASSERT_TRUE(Write(*stream, written)) << mConsole.Text();
        ASSERT_TRUE(Exists(mFolder + "Game.save"));
        const size_t firstSize = ReadFile(mFolder + "Game.save").size();

        // Found again through "<>" by its name alone.
        Bundle read;
        stream = kind.make();
        ASSERT_TRUE(stream->OpenAddress(byName, MetaStream::eMetaStream_Read)) << mConsole.Text();
        EXPECT_EQ(Symbol("game.save"), stream->GetStreamName());
        ASSERT_TRUE(Read(*stream, read)) << mConsole.Text();
        EXPECT_TRUE(Equivalent(read, written));

        // Rewritten shorter by its address: nothing of the old bytes is left.
        Bundle shorter;
        // Scale 1 gives 10 ints and one entry in each other container, against 300 and 30 before,
        // so the new file has to be smaller. Had the old tail been kept, the size check below
        // would fail.
        FillBundle(shorter, 1, "second", "w%d", 1);
        stream = kind.make();
        ASSERT_TRUE(stream->OpenAddress(byName, MetaStream::eMetaStream_Write)) << mConsole.Text();
        ASSERT_TRUE(Write(*stream, shorter));
        EXPECT_LT(ReadFile(mFolder + "Game.save").size(), firstSize);
        Bundle again;
        stream = kind.make();
        ASSERT_TRUE(stream->OpenAddress(byText, MetaStream::eMetaStream_Read)) << mConsole.Text();
        ASSERT_TRUE(Read(*stream, again)) << mConsole.Text();
        EXPECT_TRUE(Equivalent(again, shorter));
        // Writing by name has to reuse the existing file, not add a second one under another
        // spelling.
        EXPECT_EQ(1u, CountEntries(mFolder));
    }
}

// The JSON text goes to its target a chunk at a time: a document of several
// chunks reaches the file whole and reads back.
TEST_F(MetaStreamOpenAddress, JsonDocumentOfSeveralChunksReachesTheFileWhole) {
    const ResourceAddressString address = ResourceAddressString::ConstructFromText("logical:<Saves>/Large.save");
    Bundle written;
    FillBundle(written, 4000, "large", "line %d", 3);
    MetaStream_JSON stream;
    ASSERT_TRUE(stream.OpenAddress(address, MetaStream::eMetaStream_Write)) << mConsole.Text();
    // Serializes and closes separately instead of calling Write, because the length returned by
    // Close is needed for the checks below.
    ASSERT_EQ(MetaSerializeFull(&stream, &written, GetMetaClassDescription<Bundle>()), eMetaOp_Succeed);
    const uint64_t length = stream.Close();
    // Guards the test itself: if the document shrank to a single chunk, the other checks would
    // pass without exercising chunked output.
    EXPECT_GT(length, 3 * JSONOutput::kTargetChunk);
    EXPECT_EQ(ReadFile(mFolder + "Large.save").size(), length);
    Bundle read;
    ASSERT_TRUE(stream.OpenAddress(address, MetaStream::eMetaStream_Read)) << mConsole.Text();
    ASSERT_TRUE(Read(stream, read)) << mConsole.Text();
    EXPECT_TRUE(Equivalent(read, written));
}

TEST_F(MetaStreamOpenAddress, MissingResourcesAndLocationsFailCleanly) {
    WriteFile(mFolder + "there.save", "not a meta stream at all");
    // The file was written straight to disk, so the directory has to list its contents again to
    // know of it.
    ResourceDirectory::Get(String(mFolder), false)->Refresh();
    // Each row has to be refused by both formats. "Write, no spelling for a new name" uses the
    // same address text as a row above it but passes it as a ResourceAddress, which cannot create
    // a file that does not exist yet. The "closed mode" row names a file that is there, so only
    // the mode can be the cause.
    const struct {
        const char* what;
        const char* address;
        bool text;  // through the text form
        MetaStream::Mode mode;
    } cases[] = {
        {"read, missing name", "absent.save", false, MetaStream::eMetaStream_Read},
        {"read, missing in its location", "logical:<Saves>/absent.save", true, MetaStream::eMetaStream_Read},
        {"read, unknown location", "logical:<Nowhere>/there.save", true, MetaStream::eMetaStream_Read},
        {"write, no spelling for a new name", "logical:<Saves>/absent.save", false, MetaStream::eMetaStream_Write},
        {"write, unknown location", "logical:<Nowhere>/new.save", true, MetaStream::eMetaStream_Write},
        {"closed mode", "logical:<Saves>/there.save", true, MetaStream::eMetaStream_Closed},
        {"no name", "logical:<Saves>/", true, MetaStream::eMetaStream_Write},
    };
    for (const StreamKind& kind : kStreamKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
            std::unique_ptr<MetaStream_Binary> stream = kind.make();
            const ResourceAddressString text = ResourceAddressString::ConstructFromText(c.address);
            const bool opened = c.text ? stream->OpenAddress(text, c.mode)
                                       : stream->OpenAddress(ResourceAddress::ConstructFromParsed(text), c.mode);
            EXPECT_FALSE(opened);
            // Closing a stream that never opened reports 0 bytes, the value that Write takes as
            // failure.
            EXPECT_EQ(0u, stream->Close());
            // Still usable for another stream.
            Bundle bundle;
            EXPECT_TRUE(stream->Open(DataStreamMemory::Create(Symbol("other")), MetaStream::eMetaStream_Write));
            EXPECT_TRUE(Write(*stream, bundle));
            // The only entry is still there.save: a refused write must not leave an empty file
            // behind.
            EXPECT_EQ(1u, CountEntries(mFolder));
            EXPECT_EQ("not a meta stream at all", ReadFile(mFolder + "there.save"));
        }
    }
}

// Each ending first commits an old file, then rewrites it and ends the rewrite in a different way.
// Only a plain Close without an error may replace the file; in the other two endings the old
// bundle has to read back.
TEST_F(MetaStreamOpenAddress, RewritingKeepsTheOldBytesUntilASuccessfulClose) {
    const ResourceAddressString address = ResourceAddressString::ConstructFromText("logical:<Saves>/slot.save");
    const struct {
        const char* what;
        bool fail;        // the serializer meets an error before Close
        bool toCaller;    // closed with CloseAndGetStream
        bool replaced;
    } endings[] = {
        {"closed", false, false, true},
        {"failed while writing", true, false, false},
        {"handed to the caller", false, true, false},
    };
    for (const StreamKind& kind : kStreamKinds) {
        for (const auto& e : endings) {
            SCOPED_TRACE(std::string(kind.name) + ": " + e.what);
            Bundle old;
            FillBundle(old, 3, "old", "o%d", 1);
            std::unique_ptr<MetaStream_Binary> stream = kind.make();
            ASSERT_TRUE(stream->OpenAddress(address, MetaStream::eMetaStream_Write));
            ASSERT_TRUE(Write(*stream, old));
            const std::string oldBytes = ReadFile(mFolder + "slot.save");
            ASSERT_FALSE(oldBytes.empty());

            Bundle next;
            // Scale and texts differ from the old bundle, so a replaced file cannot happen to
            // equal oldBytes.
            FillBundle(next, 5, "next", "n%d", 2);
            ASSERT_TRUE(stream->OpenAddress(address, MetaStream::eMetaStream_Write));
            ASSERT_EQ(eMetaOp_Succeed, MetaSerializeFull(stream.get(), &next, GetMetaClassDescription<Bundle>()));
            EXPECT_EQ(oldBytes, ReadFile(mFolder + "slot.save"));  // nothing replaced while writing
            if (e.fail)
                stream->SetError();
            Ptr<DataStream> handed;
            // Handing the stream over counts as a successful close and returns a non-zero length,
            // yet the file keeps its old bytes. The handed stream is held to the end of the pass,
            // so the checks below run while it is still alive.
            const uint64_t closed = e.toCaller ? stream->CloseAndGetStream(handed) : stream->Close();
            EXPECT_EQ(!e.fail, closed != 0);
            EXPECT_EQ(e.replaced, ReadFile(mFolder + "slot.save") != oldBytes);
            EXPECT_EQ(1u, CountEntries(mFolder));  // no temporary left behind

            Bundle read;
            stream = kind.make();
            ASSERT_TRUE(stream->OpenAddress(address, MetaStream::eMetaStream_Read));
            ASSERT_TRUE(Read(*stream, read)) << mConsole.Text();
            EXPECT_TRUE(Equivalent(read, e.replaced ? next : old));
            // The next ending starts without slot.save, and Refresh tells the directory about a
            // removal made behind its back.
            std::filesystem::remove(mFolder + "slot.save");
            ResourceDirectory::Get(String(mFolder), false)->Refresh();
        }
    }
}

TEST(MetaVersionInfoDescription, TwoMembersThatRoundTrip) {
    MetaClassDescription* const description = GetMetaClassDescription<MetaVersionInfo>();
    EXPECT_STREQ("struct MetaVersionInfo", description->mpTypeInfoName);
    // 8 bytes and 4 bytes of members, padded to 16 by the 8-byte alignment of the uint64_t.
    EXPECT_EQ(16u, description->mClassSize);
    const struct {
        const char* name;
        uint32_t offset;
        MetaClassDescription* type;
    } expected[] = {
        {"mTypeSymbolCrc", 0, GetMetaClassDescription<uint64_t>()},
        {"mVersionCrc", 8, GetMetaClassDescription<uint32_t>()},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const auto& e : expected) {
        // Fatal, because the lines below dereference member. After the loop the pointer has to be
        // null, which rules out a third member.
        ASSERT_TRUE(member) << e.name;
        EXPECT_STREQ(e.name, member->mpName);
        EXPECT_EQ(e.offset, member->mOffset) << e.name;
        EXPECT_EQ(e.type, member->mpMemberDesc) << e.name;
        member = member->mpNextMember;
    }
    EXPECT_FALSE(member);

    ContainerServices services;
    ASSERT_TRUE(services.ok);
    ConsoleCapture console;
    // Both values are demanding for a text format: the first is odd and above 2^53, so a double
    // could not hold it exactly, and the second has its top bit set and would turn negative as an
    // int32_t.
    MetaVersionInfo written = {0x0123456789ABCDEFull, 0xFEDCBA98u};
    // The value bytes, little-endian, straight from the two members.
    const Bytes valueBytes = ByteWriter().U64(written.mTypeSymbolCrc).U32(written.mVersionCrc).bytes;

    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty()) << console.Text();
    // Searched for, since a header and version table come before the object. The match is 12 bytes
    // long, EF CD AB 89 67 45 23 01 and then 98 BA DC FE, so the members are stored back to back.
    EXPECT_NE(std::search(file.begin(), file.end(), valueBytes.begin(), valueBytes.end()), file.end());
    MetaVersionInfo read = {};
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, read)) << console.Text();
    EXPECT_EQ(written.mTypeSymbolCrc, read.mTypeSymbolCrc);
    EXPECT_EQ(written.mVersionCrc, read.mVersionCrc);

    const std::string text = WriteJSON(written);
    ASSERT_FALSE(text.empty()) << console.Text();
    EXPECT_EQ("", RapidJsonComplaint(text));
    EXPECT_NE(text.find(Key("mTypeSymbolCrc")), std::string::npos) << text;
    EXPECT_NE(text.find(Key("mVersionCrc")), std::string::npos) << text;
    // Reset so that values left from the binary read cannot pass for values read from the JSON
    // text.
    read = {};
    ASSERT_EQ(eMetaOp_Succeed, ReadJSON(text, read)) << console.Text();
    EXPECT_EQ(written.mTypeSymbolCrc, read.mTypeSymbolCrc);
    EXPECT_EQ(written.mVersionCrc, read.mVersionCrc);

    // As the element of a version table.
    DCArray<MetaVersionInfo> table;
    table.PushBack(written);
    table.PushBack({42, 7});
    DCArray<MetaVersionInfo> tableRead;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(WriteObject(table), tableRead)) << console.Text();
    // Fatal, because the elements are indexed next.
    ASSERT_EQ(2, tableRead.GetSize());
    EXPECT_EQ(written.mTypeSymbolCrc, tableRead[0].mTypeSymbolCrc);
    EXPECT_EQ(7u, tableRead[1].mVersionCrc);
}
