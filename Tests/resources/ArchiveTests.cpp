// Archives of every format, written by the test writer, read back through
// QBArchive2 and through the archive location; damaged archives and names
// are refused with a console message and without reading outside a buffer.

#include "../fuzz/ArchiveFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "ArchiveWriter.h"
#include "ContainerTestSupport.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStreamNull.h"
#include "GameEngine/resources/QBArchive2.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

using namespace ArchiveTest;
using ContainerTest::Pattern;

namespace {

// One resource to be written and later compared. The preload size is just a number stored with the
// entry and expected back unchanged.
struct Item {
    std::string name;
    Bytes data;
    uint32_t preload = 0;
};

// Mixed case, folders, an empty resource and one that spans chunks.
std::vector<Item> SampleItems() {
    // Tests rely on this list's order and names: index 2 is the large resource, and several damage
    // cases look entries up by name. Its 70,000 bytes are more than two chunks of 32,768, so
    // reading it has to join at least three.
    return {
        {"_boot.lua", Pattern(300, 1), 0},
        {"Scripts/Menu_Main.LUA", Pattern(4000, 2), 512},
        {"Textures/Hero_Face.d3dtx", Pattern(70000, 3), 4096},
        {"empty.prop", {}, 0},
        {"sounds/door.wav", Pattern(1, 4), 0},
        {"Dialog/intro.dlog", Pattern(9000, 5), 0},
    };
}

// A name that the writer refuses is reported as a failure, but the remaining items are still
// added. EXPECT is needed here because ASSERT can't be used in a function that returns a value.
ArchiveWriter WriterWith(int format, const std::vector<Item>& items) {
    ArchiveWriter writer(format);
    for (const Item& item : items)
        EXPECT_TRUE(writer.Add(item.name, item.data, item.preload));
    return writer;
}

// Expects bytes that are already in a container; OpenArchive wraps a bare archive first.
std::unique_ptr<QBArchive2> OpenFile(const Bytes& file) { return QBArchive2::Open(MemoryStreamOf(file)); }

std::unique_ptr<QBArchive2> OpenArchive(const Bytes& archive) { return OpenFile(WrapInContainer(archive)); }

std::string Upper(std::string text) {
    for (char& c : text)
        c = char(toupper(static_cast<unsigned char>(c)));
    return text;
}

// A missing resource yields empty bytes, which would equal an empty item's data, so the lookup
// failure is recorded separately.
Bytes ReadResource(QBArchive2& archive, const std::string& name) {
    const Ptr<DataStream> stream = archive.OpenResource(Symbol(name.c_str()));
    EXPECT_TRUE(stream) << name;
    return stream ? BytesOfStream(stream) : Bytes();
}

// Adds console capture to the engine services, so tests can require a particular message or
// complete silence.
class Archive : public ContainerTest::EngineServices {
protected:
    ConsoleCapture mConsole;
};

} // namespace

// Crosses three archive formats with three container forms and expects the same answers from all
// nine. Only the format index, the container flags and the stored sizes may differ.
TEST_F(Archive, ReadsEveryEntryOfEachFormatInEachContainerForm) {
    const std::vector<Item> items = SampleItems();
    const struct {
        int format;
        int32_t index;
    } formats[] = {{2, QBArchive2::kFormatIndex2}, {3, QBArchive2::kFormatIndex3}, {4, QBArchive2::kFormatIndex4}};
    const ContainerForm forms[] = {ContainerForm::Plain, ContainerForm::Compressed, ContainerForm::Encrypted};
    for (const auto& format : formats) {
        for (const ContainerForm form : forms) {
            SCOPED_TRACE(testing::Message() << "format " << format.format << " form " << int(form));
            const Bytes file = WrapInContainer(WriterWith(format.format, items).Build(), form, 0x8000);
            ASSERT_FALSE(file.empty());
            const std::unique_ptr<QBArchive2> archive = OpenFile(file);
            ASSERT_TRUE(archive);
            EXPECT_EQ(archive->GetFormatIndex(), format.index);
            EXPECT_EQ(archive->GetEntries().GetSize(), int32_t(items.size()));
            // The encrypted form counts as compressed too, so only the plain form clears this
            // flag.
            EXPECT_EQ(archive->IsCompressed(), form != ContainerForm::Plain);
            EXPECT_EQ(archive->IsEncrypted(), form == ContainerForm::Encrypted);

            for (const Item& item : items) {
                SCOPED_TRACE(item.name);
                // Names are found whatever their case.
                const Symbol name(Upper(item.name).c_str());
                EXPECT_TRUE(archive->HasResource(name));
                EXPECT_EQ(ReadResource(*archive, Upper(item.name)), item.data);
                EXPECT_EQ(archive->GetResourceName(name), String(item.name.c_str()));
                ConcreteResourceInfo info;
                ASSERT_TRUE(archive->GetResourceInfo(name, &info));
                EXPECT_EQ(info.mSize, item.data.size());
                EXPECT_EQ(info.mPreloadSize, item.preload);
                EXPECT_EQ(info.mReserved, -1);  // left as the caller prepared it
                // Stored size equals the data size only where the container keeps bytes as they
                // are.
                if (form == ContainerForm::Plain) {
                    EXPECT_EQ(archive->GetStoredSize(name), item.data.size());
                }
            }

            ResourceNameSet strings;
            // A null mask selects every name, and the names come back in the spelling they were
            // written with.
            EXPECT_TRUE(archive->GetResourceNameStrings(strings, nullptr));
            ResourceNameSet expected;
            for (const Item& item : items)
                expected.insert(String(item.name.c_str()));
            EXPECT_EQ(strings, expected);

            ResourceSymbolSet symbols;
            const String luaFiles("*.lua");
            // The lower-case mask also has to match "Scripts/Menu_Main.LUA"; the symbol built from
            // lower-case text then compares equal to it.
            EXPECT_TRUE(archive->GetResourceNames(symbols, &luaFiles));
            EXPECT_EQ(symbols, (ResourceSymbolSet{Symbol("_boot.lua"), Symbol("scripts/menu_main.lua")}));
            // Emptied so that the count below covers the second call alone.
            symbols.clear();
            EXPECT_TRUE(archive->GetResourceNames(symbols, nullptr));
            EXPECT_EQ(symbols.size(), items.size());
        }
    }
    // Sound archives must be read without a single message.
    EXPECT_EQ(mConsole.Text(), "");
}

TEST_F(Archive, ResourcesAreRangesOfTheDataRegion) {
    const std::vector<Item> items = SampleItems();
    const std::unique_ptr<QBArchive2> archive =
        OpenFile(WrapInContainer(WriterWith(3, items).Build(), ContainerForm::Compressed, 0x4000));
    ASSERT_TRUE(archive);
    const Item& hero = items[2];
    const Ptr<DataStream> stream = archive->OpenResource(Symbol(hero.name.c_str()));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), hero.data.size());
    // A resource stream carries its own address, made as a child of the archive's, so it can be
    // traced back to where it came from.
    EXPECT_EQ(stream->mResourceAddress, archive->GetAddress().CreateChild(Symbol(hero.name.c_str())));

    // A sub-stream over the middle, reaching across chunks, and a read that
    // runs past the resource's end.
    const Ptr<DataStream> middle = stream->GetSubStream(0x3FF0, 0x9000);
    ASSERT_TRUE(middle);
    EXPECT_EQ(BytesOfStream(middle), Bytes(hero.data.begin() + 0x3FF0, hero.data.begin() + 0x3FF0 + 0x9000));
    std::vector<uint8_t> tail;
    // Asks for 100 bytes with 10 left. The read succeeds and is cut to those 10 instead of running
    // on into the next resource's data.
    EXPECT_TRUE(ContainerTest::ReadAt(stream, hero.data.size() - 10, 100, tail));
    EXPECT_EQ(tail, Bytes(hero.data.end() - 10, hero.data.end()));

    // An empty resource is an empty "memory" stream.
    const Ptr<DataStream> empty = archive->OpenResource(Symbol("EMPTY.PROP"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(empty->mResourceAddress.mType, eResourceAddress_Memory);

    // In a compressed container the stored size is a share of the packed bytes: above zero, but
    // below the size of this pattern once unpacked.
    EXPECT_GT(archive->GetStoredSize(Symbol(hero.name.c_str())), 0u);
    EXPECT_LT(archive->GetStoredSize(Symbol(hero.name.c_str())), hero.data.size());
}

TEST_F(Archive, UnknownNamesFindNothing) {
    for (const int format : {2, 3, 4}) {
        const std::vector<Item> none;
        const std::vector<Item> some = SampleItems();
        // The archive without entries matters as much as the full one, since a lookup in an empty
        // table must also end cleanly.
        for (const auto* items : {&none, &some}) {
            const std::unique_ptr<QBArchive2> archive = OpenArchive(WriterWith(format, *items).Build());
            ASSERT_TRUE(archive);
            const Symbol unknown("not/there.lua");
            EXPECT_FALSE(archive->HasResource(unknown));
            EXPECT_FALSE(archive->OpenResource(unknown));
            ConcreteResourceInfo info;
            EXPECT_FALSE(archive->GetResourceInfo(unknown, &info));
            // A lookup that fails reports it through empty or zero results and prints nothing, as
            // the silent console at the end requires.
            EXPECT_EQ(archive->GetResourceName(unknown), String());
            EXPECT_EQ(archive->GetStoredSize(unknown), 0u);
            ResourceNameSet strings;
            const String all("*");
            // The "*" mask lists as many names as there are items, so the empty archive gives
            // zero.
            archive->GetResourceNameStrings(strings, &all);
            EXPECT_EQ(strings.size(), items->size());
        }
    }
    EXPECT_EQ(mConsole.Text(), "");
}

TEST_F(Archive, Format2NamesArePackedIntoWholePages) {
    // 40,001 + 25,535 bytes end exactly at the page end and stay; one byte
    // more moves the second name to the start of the next page.
    const struct {
        // Length of the second name without its terminator. In the first case 40,001 + 25,534 + 1
        // = 65,536, exactly one page.
        size_t secondLength;
        uint16_t page;
        uint16_t offset;
    } cases[] = {{25534, 0, 40001}, {25535, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondLength);
        const std::string first(40000, 'a');
        const std::string second = "b/" + std::string(c.secondLength - 2, 'b');
        ArchiveWriter writer(2);
        writer.Add(first, Pattern(10, 1));
        writer.Add(second, Pattern(20, 2));
        writer.Add("third", Pattern(30, 3));
        const std::unique_ptr<QBArchive2> archive = OpenArchive(writer.Build());
        ASSERT_TRUE(archive);
        // Format 2 stores names as separate records, and the page index and offset checked here
        // are where the name was placed when the archive was opened.
        const QBArchive2::ResourceEntry* const entry = archive->Find(Symbol(second.c_str()));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->mNamePageIndex, c.page);
        EXPECT_EQ(entry->mNamePageOffset, c.offset);
        // Two pages either way: in the first case "third" no longer fits the full page 0, in the
        // second it follows the second name on page 1.
        EXPECT_EQ(archive->GetPageCount(), 2u);
        for (const std::string& name : {first, second, std::string("third")})
            EXPECT_EQ(archive->GetResourceName(Symbol(name.c_str())).ToStdString(), name);
    }
}

TEST_F(Archive, NamesOfExactlyOnePageAreKept) {
    // With its terminator this name takes a whole page, so the short names added before and after
    // it must lie on other pages.
    const std::string longest(QBArchive2::kMaxNameLength, 'n');
    for (const int format : {2, 3, 4}) {
        SCOPED_TRACE(format);
        ArchiveWriter writer(format);
        writer.Add("before", Pattern(5, 1));
        writer.Add(longest, Pattern(6, 2));
        writer.Add("after", Pattern(7, 3));
        const std::unique_ptr<QBArchive2> archive = OpenArchive(writer.Build());
        ASSERT_TRUE(archive);
        // Comparing lengths keeps a failure message from printing the whole name.
        EXPECT_EQ(archive->GetResourceName(Symbol(longest.c_str())).size(), longest.size());
        ResourceNameSet strings;
        archive->GetResourceNameStrings(strings, nullptr);
        EXPECT_EQ(strings.size(), 3u);
        EXPECT_EQ(ReadResource(*archive, longest), Pattern(6, 2));
    }
    EXPECT_EQ(mConsole.Text(), "");
}

TEST_F(Archive, ManyNamesScanAcrossPages) {
    // About 3,000 names over several pages, with the scratch heap absent,
    // too small for the scan's buffers, and large enough.
    ArchiveWriter writer(4);
    std::set<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        // The index keeps every name unique, the run of x varies the length, and every third name
        // ends in ".prop", so masks have both matches and misses.
        const std::string name = "dir" + std::to_string(i % 7) + "/resource_" + std::to_string(i) +
                                 std::string(size_t(i % 40), 'x') + (i % 3 ? ".lua" : ".prop");
        names.insert(name);
        writer.Add(name, Pattern(size_t(i % 50), uint32_t(i)));
    }
    const std::unique_ptr<QBArchive2> archive = OpenArchive(writer.Build());
    ASSERT_TRUE(archive);
    EXPECT_GT(archive->GetPageCount(), 1u);
    // Thread setup is repeated only when this thread isn't the engine's main one, so the scratch
    // heap below is used from the main thread.
    if (!Thread::IsMainThread()) {
        Thread::Shutdown();
        Thread::Initialize();
    }
    for (const uint32_t scratch : {0u, 4096u, 1u << 20}) {
        SCOPED_TRACE(scratch);
        // Any earlier heap is dropped first, so each round has the size named in the trace; for
        // zero there is no heap at all.
        ThreadTempHeap::Destroy();
        if (scratch)
            ThreadTempHeap::Create(scratch);
        ResourceNameSet strings;
        archive->GetResourceNameStrings(strings, nullptr);
        EXPECT_EQ(strings.size(), names.size());
        EXPECT_EQ(ThreadTempHeap::GetMark(), 0u);  // every scratch buffer went back
        ResourceSymbolSet props;
        // Upper case on purpose, as masks ignore case. It selects indices that leave 3 modulo 7
        // and divide by 3, that is 3, 24, 45 and so on, 143 names.
        const String pattern("DIR3/*.PROP");
        archive->GetResourceNames(props, &pattern);
        // The expected count comes from matching each name one by one. Requiring it to be above
        // zero keeps the comparison from passing on two empty results.
        size_t expected = 0;
        for (const std::string& name : names)
            expected += String(pattern).WildcardMatch(name.c_str());
        EXPECT_EQ(props.size(), expected);
        EXPECT_GT(expected, 0u);
    }
    // No scratch heap is left behind for later tests.
    ThreadTempHeap::Destroy();
    EXPECT_EQ(mConsole.Text(), "");
}

TEST_F(Archive, Format2OffsetsFallBackToTheHeap) {
    // 2,000 name offsets need 8,000 bytes: more than a 4 KiB scratch heap holds.
    if (!Thread::IsMainThread()) {
        Thread::Shutdown();
        Thread::Initialize();
    }
    ArchiveWriter writer(2);
    for (int i = 0; i < 2000; ++i)
        writer.Add("entry" + std::to_string(i), Pattern(3, uint32_t(i)));
    // The file is built once, so both heap sizes open the very same bytes.
    const Bytes file = WrapInContainer(writer.Build());
    for (const uint32_t scratch : {4096u, 1u << 20}) {
        ThreadTempHeap::Destroy();
        ThreadTempHeap::Create(scratch);
        const std::unique_ptr<QBArchive2> archive = OpenFile(file);
        ASSERT_TRUE(archive);
        // The mark has to be back at zero after opening, whether the offsets went into the scratch
        // heap or not.
        EXPECT_EQ(ThreadTempHeap::GetMark(), 0u);
        EXPECT_EQ(archive->GetResourceName(Symbol("ENTRY1234")), String("entry1234"));
        EXPECT_EQ(ReadResource(*archive, "entry1999"), Pattern(3, 1999));
    }
    ThreadTempHeap::Destroy();
}

TEST_F(Archive, EntriesOutOfOrderAreSorted) {
    // Format 2 may store entries in any order; formats 3 and 4 must not, and
    // a table that does anyway is sorted rather than trusted.
    std::vector<Item> items = SampleItems();
    for (const int format : {2, 3}) {
        SCOPED_TRACE(format);
        // The layout records where the writer put each entry and name, which lets a test edit
        // exact bytes of the finished archive.
        ArchiveLayout layout;
        Bytes archive = WriterWith(format, items).Build(&layout);
        const uint64_t first = layout.mEntries.front().mFieldsStart;
        const uint64_t last = layout.mEntries.back().mFieldsStart;
        // Swaps the whole stored entries, so each keeps its own data range and name position and
        // only the table order is wrong. This is done before wrapping, while the layout's offsets
        // still match the bytes.
        std::swap_ranges(archive.begin() + first, archive.begin() + first + kEntrySize, archive.begin() + last);
        mConsole.Clear();
        const std::unique_ptr<QBArchive2> opened = OpenArchive(archive);
        ASSERT_TRUE(opened);
        for (const Item& item : items) {
            EXPECT_EQ(ReadResource(*opened, item.name), item.data);
            EXPECT_EQ(opened->GetResourceName(Symbol(item.name.c_str())).ToStdString(), item.name);
        }
        // Compares two conditions: the message must appear for format 3 and must be absent for
        // format 2.
        EXPECT_EQ(mConsole.Text().find("not sorted") != std::string::npos, format == 3);
    }
}

// ---------------------------------------------------------------------------
// Damaged archives

namespace {

// One way to break an archive. The damage function edits the bare archive, and the message is a
// piece of text that the refusal must contain.
struct DamageCase {
    const char* what;
    int format;
    std::function<void(Bytes& archive, const ArchiveLayout& layout)> damage;
    const char* message;
    bool wrap = true;  // put the damaged archive in a container
};

// Everything from the start of the data to the end of the bare archive, the bound that entry
// ranges are checked against.
uint64_t DataRegionSize(const Bytes& archive, const ArchiveLayout& layout) { return archive.size() - layout.mDataStart; }

// Where the stored fields of the named entry start.
uint64_t FieldsOf(const ArchiveLayout& layout, const std::string& name) {
    for (const ArchiveLayout::Entry& entry : layout.mEntries)
        if (entry.mName == name)
            return entry.mFieldsStart;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

} // namespace

TEST_F(Archive, DamagedArchivesAreRefused) {
    // Format 3 has the magic at 0, the format field at 4, the table size at 8 and the entry count
    // at 12. Format 4 has no format field, so its count sits at 8, and cutting it to 9 bytes
    // splits the count.
    const uint64_t countField3 = 12;  // magic, format field, name-table size
    const uint64_t tableField3 = 8;
    // Limits are tried on both sides: one above is refused by the limit itself, while the limit
    // value passes that check and then fails against the file's real size. The overflow case sets
    // an offset of 2^64 - 4; adding the 300 bytes of "_boot.lua" wraps to 296, so a plain sum
    // would seem to lie inside the data region.
    const DamageCase cases[] = {
        {"unknown magic", 3, [](Bytes& a, const ArchiveLayout&) { a[0] = '5'; }, "unknown magic"},
        {"header cut short", 3, [](Bytes& a, const ArchiveLayout&) { a.resize(10); }, "header is cut short"},
        {"format 4 header cut short", 4, [](Bytes& a, const ArchiveLayout&) { a.resize(9); }, "header is cut short"},
        {"format field 15", 3, [](Bytes& a, const ArchiveLayout&) { SetU32(a, 4, 15); }, "format field"},
        {"format 2 field 15", 2, [](Bytes& a, const ArchiveLayout&) { SetU32(a, 4, 15); }, "format field"},
        {"format field negative", 2, [](Bytes& a, const ArchiveLayout&) { SetU32(a, 4, 0xFFFFFFFF); },
         "format field"},
        {"name table above the limit", 3,
         [&](Bytes& a, const ArchiveLayout&) { SetU32(a, tableField3, QBArchive2::kMaxNameTableSize + 1); },
         "larger than 256 MiB"},
        // At the limit the size is accepted, and then does not fit the file.
        {"name table at the limit", 3,
         [&](Bytes& a, const ArchiveLayout&) { SetU32(a, tableField3, QBArchive2::kMaxNameTableSize); },
         "name table runs past the end"},
        {"entry count above the limit", 3,
         [&](Bytes& a, const ArchiveLayout&) { SetU32(a, countField3, QBArchive2::kMaxEntryCount + 1); },
         "more than 1,048,575 entries"},
        {"entry count at the limit", 3,
         [&](Bytes& a, const ArchiveLayout&) { SetU32(a, countField3, QBArchive2::kMaxEntryCount); },
         "entry table runs past the end"},
        {"format 4 entry count too large", 4, [](Bytes& a, const ArchiveLayout&) { SetU32(a, 8, 50000); },
         "entry table runs past the end"},
        {"name table one byte too large", 3,
         [&](Bytes& a, const ArchiveLayout& l) {
             // All bytes from the name table to the end of the archive, plus one, is the smallest
             // size that can't fit.
             SetU32(a, tableField3, uint32_t(a.size() - l.mNameTableStart + 1));
         },
         "name table runs past the end"},
        {"offset past the data region", 3,
         [](Bytes& a, const ArchiveLayout& l) { SetU64(a, FieldsOf(l, "_boot.lua") + 8, DataRegionSize(a, l)); },
         "lies outside the data region"},
        {"size past the data region", 4,
         [](Bytes& a, const ArchiveLayout& l) {
             // The size is at byte 16 of the entry. One byte more than the whole region can't fit
             // at any offset.
             SetU32(a, FieldsOf(l, "sounds/door.wav") + 16, uint32_t(DataRegionSize(a, l) + 1));
         },
         "lies outside the data region"},
        {"offset and size overflow", 2,
         [](Bytes& a, const ArchiveLayout& l) { SetU64(a, FieldsOf(l, "_boot.lua") + 8, ~uint64_t(0) - 3); },
         "lies outside the data region"},
        // Every entry names one long record: packing them would take far more
        // pages than the table's bytes can fill.
        {"format 2 shared name records", 2,
         [](Bytes& a, const ArchiveLayout& l) {
             // In format 2, byte 16 of an entry holds its name's offset from the start of the name
             // table, so every entry now points at the last record.
             for (const ArchiveLayout::Entry& entry : l.mEntries)
                 SetU32(a, entry.mFieldsStart + 16, uint32_t(l.mEntries.back().mNameStart - l.mNameTableStart));
         },
         "name records overlap"},
        {"no container", 3, [](Bytes&, const ArchiveLayout&) {}, "not a container stream", false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Item> items = SampleItems();
        // Eight names of 40,000 characters are added for this case alone. Two of them don't fit
        // one page, so 14 entries sharing a long record would need 14 pages, or 917,504 bytes,
        // from a table of roughly 320,000.
        if (std::string(c.what) == "format 2 shared name records")
            for (int i = 0; i < 8; ++i)
                items.push_back({std::string(40000, char('a' + i)), Pattern(4, uint32_t(i))});
        ArchiveLayout layout;
        Bytes archive = WriterWith(c.format, items).Build(&layout);
        // Damage comes after building, because it needs the layout, and before wrapping, because
        // the container may compress the bytes.
        c.damage(archive, layout);
        // Messages pile up over the cases, so the old text is cleared to keep it from satisfying
        // this case's search.
        mConsole.Clear();
        EXPECT_FALSE(OpenFile(c.wrap ? WrapInContainer(archive) : archive));
        EXPECT_NE(mConsole.Text().find(c.message), std::string::npos) << mConsole.Text();
        EXPECT_NE(mConsole.Text().find("refused"), std::string::npos);
    }
    // A null stream and a file of no bytes must also give no archive.
    EXPECT_FALSE(QBArchive2::Open(nullptr));
    EXPECT_FALSE(OpenFile({}));
}

// A format-2 archive header whose name table claims the largest size, as the
// one real chunk of a container that claims hundreds of further chunks, each
// stored in no bytes at all.
TEST_F(Archive, AContainerClaimingMoreThanItHoldsIsRefusedBeforeTheNameTable) {
    // A complete 16-byte header: magic, format field, a name table of the largest size and zero
    // entries.
    Bytes header(QBArchive2::kMagicFormat2, QBArchive2::kMagicFormat2 + 4);
    PutU32(header, 0);
    PutU32(header, QBArchive2::kMaxNameTableSize);
    PutU32(header, 0);
    // The chunk size is 1,048,575 bytes, so 300 claimed chunks promise 314,572,500 bytes. That is
    // more than the 256 MiB allowed for a name table, so a check against the claimed size alone
    // would let the header through.
    const Bytes one = WrapInContainer(header, ContainerForm::Compressed, 0xFFFFF);
    ASSERT_EQ(ContainerTest::LoadU32(one, 8), 1u);
    // The chunk count is at byte 8 and the offsets follow from byte 12, one more than there are
    // chunks; the gap between two of them is a chunk's stored size.
    const uint64_t stored = ContainerTest::LoadU64(one, 20) - ContainerTest::LoadU64(one, 12);

    const uint32_t count = 300;
    // With 300 chunks there are 301 offsets of 8 bytes, so the data starts at 12 + 2,408 = 2,420.
    const uint64_t first = 12 + 8ull * (count + 1);
    Bytes file(one.begin(), one.begin() + 12);
    ContainerTest::StoreU32(file, 8, count);
    // The first offset starts the real chunk and the other 300 all point to its end, which leaves
    // chunks 1 to 299 with no stored bytes.
    PutU64(file, first);
    for (uint32_t i = 0; i < count; ++i)
        PutU64(file, first + stored);
    // In the one-chunk container the data follows 12 header bytes and two offsets, at byte 28.
    file.insert(file.end(), one.begin() + 28, one.end());
    ASSERT_EQ(file.size(), first + stored);

    EXPECT_FALSE(OpenFile(file));
    EXPECT_NE(mConsole.Text().find("Container"), std::string::npos) << mConsole.Text();
    // No message about the name table may appear, which shows that the container was refused
    // before the archive code looked at the table's size.
    EXPECT_EQ(mConsole.Text().find("name table"), std::string::npos) << mConsole.Text();
}

TEST_F(Archive, DamagedNamesAreRefusedAndTheirDataStaysReadable) {
    // Each case damages the name of one entry ("Dialog/intro.dlog"): its
    // name reads empty and is left out of scans, with a message; its data
    // and every other name stay as they were.
    const std::string victim = "Dialog/intro.dlog";
    // The other entries serve as the control group: their names and data must survive each kind of
    // damage.
    const struct {
        const char* what;
        int format;
        // Whether the last name page is cut to the bytes in use. Two cases need this, because a
        // full page would hold the offset they aim past the end.
        bool trim;
        std::function<void(Bytes&, const ArchiveLayout::Entry&, const ArchiveLayout&)> damage;
        const char* message;
    } cases[] = {
        {"format 2 record outside the table", 2, false,
         [](Bytes& a, const ArchiveLayout::Entry& e, const ArchiveLayout&) {
             // An offset close to 4 GiB from the table start, far beyond a table of six short
             // names.
             SetU32(a, e.mFieldsStart + 16, 0xFFFFFFF0);
         },
         "unreadable name records"},
        {"format 2 record running past the table", 2, false,
         [](Bytes& a, const ArchiveLayout::Entry& e, const ArchiveLayout&) { SetU32(a, e.mNameStart, 60000); },
         "unreadable name records"},
        {"format 2 name of 65,536 bytes", 2, false,
         [](Bytes& a, const ArchiveLayout::Entry& e, const ArchiveLayout&) { SetU32(a, e.mNameStart, 65536); },
         "longer than 65,535"},
        {"page index outside the table", 3, false,
         [](Bytes& a, const ArchiveLayout::Entry& e, const ArchiveLayout&) { a[e.mFieldsStart + 24] = 7; },
         "outside the name table"},
        {"page offset past the trimmed table", 4, true,
         [](Bytes& a, const ArchiveLayout::Entry& e, const ArchiveLayout&) {
             // Low byte first, the page offset becomes 0xFFF0 = 65,520. The index still names a
             // real page, but the trimmed page ends long before that offset.
             a[e.mFieldsStart + 26] = 0xF0;
             a[e.mFieldsStart + 27] = 0xFF;
         },
         "does not end inside its page"},
        // Five bytes without a terminator end a trimmed table, and the name
        // starts there.
        {"unterminated at the table end", 3, true,
         [](Bytes& a, const ArchiveLayout::Entry& e, const ArchiveLayout& l) {
             // The five bytes go in at the end of the name table and the size in the header grows
             // to match. Entries lie before the table, so their recorded positions still hold, and
             // data offsets count from the data region, so moving it by five bytes does no harm.
             const uint64_t end = l.mNameTableStart + l.mNameTableSize;
             a.insert(a.begin() + ptrdiff_t(end), 5, uint8_t('q'));
             SetU32(a, 8, uint32_t(l.mNameTableSize + 5));
             a[e.mFieldsStart + 24] = 0;
             a[e.mFieldsStart + 25] = 0;
             // The old table size is the offset of the first new byte. The table is far shorter
             // than a page, so two bytes are enough for it.
             a[e.mFieldsStart + 26] = uint8_t(l.mNameTableSize);
             a[e.mFieldsStart + 27] = uint8_t(l.mNameTableSize >> 8);
         },
         "does not end inside its page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Item> items = SampleItems();
        ArchiveWriter writer = WriterWith(c.format, items);
        // Must be set before Build, which lays out the pages.
        writer.SetTrimLastPage(c.trim);
        ArchiveLayout layout;
        Bytes archive = writer.Build(&layout);
        for (const ArchiveLayout::Entry& entry : layout.mEntries)
            if (entry.mName == victim)
                c.damage(archive, entry, layout);
        mConsole.Clear();
        const std::unique_ptr<QBArchive2> opened = OpenArchive(archive);
        // One bad name must not cost the whole archive, unlike the damage to headers and ranges
        // above.
        ASSERT_TRUE(opened) << mConsole.Text();
        const Symbol name(victim.c_str());
        EXPECT_EQ(opened->GetResourceName(name), String());
        EXPECT_NE(mConsole.Text().find(c.message), std::string::npos) << mConsole.Text();
        ResourceNameSet strings;
        opened->GetResourceNameStrings(strings, nullptr);
        for (const Item& item : items) {
            EXPECT_EQ(ReadResource(*opened, item.name), item.data) << item.name;
            if (item.name != victim) {
                EXPECT_EQ(opened->GetResourceName(Symbol(item.name.c_str())).ToStdString(), item.name);
                EXPECT_EQ(strings.count(String(item.name.c_str())), 1u) << item.name;
            }
        }
        EXPECT_EQ(strings.size(), items.size() - 1);  // neither the name nor an empty one
    }
}

TEST_F(Archive, UnterminatedNameStopsAtThePageEnd) {
    // Names fill page 0 to its last byte; that last terminator is replaced,
    // so the last name of page 0 would run on into page 1.
    ArchiveWriter writer(3);
    std::vector<std::string> names;
    // Any 4 of these 16,384-byte names fill a page; the fifth goes to page 1.
    for (int i = 0; i < 5; ++i)
        names.emplace_back(16383, char('a' + i));
    for (size_t i = 0; i < names.size(); ++i)
        writer.Add(names[i], Pattern(i + 1, uint32_t(i)));
    ArchiveLayout layout;
    Bytes archive = writer.Build(&layout);
    // Five names of 16,384 bytes with terminators come to 81,920, so two pages are needed. The
    // edit below relies on page 0 being completely full.
    ASSERT_EQ(layout.mNameTableSize, 2u * kPageSize);
    archive[layout.mNameTableStart + kPageSize - 1] = 'z';
    // Names are stored in CRC order: find the one that ends page 0.
    std::string cut;
    // The fourth name on page 0 starts at 3 * 16,384 = 49,152 and owns the overwritten last byte.
    for (const ArchiveLayout::Entry& entry : layout.mEntries)
        if (entry.mNameStart == layout.mNameTableStart + 3 * 16384)
            cut = entry.mName;
    ASSERT_FALSE(cut.empty());
    const std::unique_ptr<QBArchive2> opened = OpenArchive(archive);
    ASSERT_TRUE(opened);
    // The name is dropped as a whole, neither cut at the page end nor joined to the text on page
    // 1.
    EXPECT_EQ(opened->GetResourceName(Symbol(cut.c_str())), String());
    for (const std::string& name : names) {
        if (name != cut) {
            EXPECT_EQ(opened->GetResourceName(Symbol(name.c_str())).ToStdString(), name);
        }
    }
    ResourceNameSet strings;
    opened->GetResourceNameStrings(strings, nullptr);
    // Four of the five names are left, and the scan reports the refused one as a count.
    EXPECT_EQ(strings.size(), 4u);
    EXPECT_NE(mConsole.Text().find("1 names refused"), std::string::npos) << mConsole.Text();
}

// ---------------------------------------------------------------------------
// The archive location

namespace {

// A location that holds the archive file: its own address is a folder and
// it spells file names its own way.
class HolderLocation final : public ResourceConcreteLocation {
public:
    // The location's own name is fixed, while the address and the file name's spelling come from
    // the test, as those two decide what an archive's path looks like.
    HolderLocation(const ResourceAddress& address, const String& fileName)
        : ResourceConcreteLocation(Symbol("<ArchiveTestHolder>/")), mAddress(address), mFileName(fileName) {}

    bool GetResourceNames(ResourceSymbolSet&, const String*) override { return true; }
    const ResourceAddress& GetAddress() const override { return mAddress; }
    // Compared as symbols, so any upper or lower case form of the file name is recognised.
    bool HasResource(Symbol name) override { return name == Symbol(mFileName); }
    uint32_t GetResourceState(Symbol) override { return 0; }
    bool SetResourceState(Symbol, uint32_t) override { return false; }
    bool GetResourceInfo(Symbol, ConcreteResourceInfo*) override { return false; }
    // Answers with the stored spelling and not the one asked for, which is where an archive
    // location's path gets its upper and lower case.
    void GetResourceName(String& out, Symbol name) override { out = HasResource(name) ? mFileName : String(); }
    void OpenResource(Ptr<DataStream>& out, Symbol, uint32_t, uint32_t) override { out = nullptr; }
    bool Delete(Symbol) override { return false; }
    void CreateResource(Ptr<DataStream>& out, const String&, uint32_t) override { out = nullptr; }

private:
    // GetAddress returns a reference to this, so it has to live as long as the location.
    ResourceAddress mAddress;
    String mFileName;
};

class ArchiveLocation : public Archive {
protected:
    // Locations are deleted by hand here, after the test body's own pointers are gone and before
    // the base class shuts the services down.
    void TearDown() override {
        for (ResourceConcreteLocation* location : mLocations)
            delete location;
        Archive::TearDown();
    }

    // The archive file as a stream held by the holder's folder.
    Ptr<DataStream> FileIn(const ResourceAddress& folder, const char* fileName, const Bytes& bytes) {
        // The interned folder is set as the file's parent address. That links the stream to the
        // location with the same address, through which the path is found.
        const Ptr<DataStream> stream = DataStreamMemory::Create(
            ResourceAddress(eResourceAddress_File, Symbol(fileName), ResourceAddress::Intern(folder)));
        DataStreamOp op;
        // The operation takes a writable buffer pointer, though a write only reads from it.
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        EXPECT_TRUE(stream->Write(op));
        return stream;
    }

    // Registers a location for deletion in TearDown and passes it through. Null is ignored, and so
    // is one already listed, since Create can return an existing location and a second entry would
    // delete it twice.
    Ptr<ResourceConcreteLocation> Keep(const Ptr<ResourceConcreteLocation>& location) {
        if (location && std::find(mLocations.begin(), mLocations.end(), location.Get()) == mLocations.end())
            mLocations.push_back(location.Get());
        return location;
    }

    // Owns the locations listed here; anything created without Keep has to be added or deleted by
    // the test.
    std::vector<ResourceConcreteLocation*> mLocations;
};

} // namespace

TEST_F(ArchiveLocation, ServesTheArchiveReadOnly) {
    const std::vector<Item> items = SampleItems();
    const Ptr<DataStream> file = MemoryStreamOf(WrapInContainer(WriterWith(4, items).Build()), "loc.qbarch");
    const Ptr<ResourceConcreteLocation> location =
        Keep(ResourceLocation_QBArchive::Create(Symbol("<ArchiveTest1>/"), file, kResourceCacheModeNone));
    ASSERT_TRUE(location);
    QBArchive2* const archive = ResourceLocation_QBArchive::GetLocationArchive(location.Get());
    ASSERT_TRUE(archive);
    // The same object and not just an equal value: the location hands out its archive's address.
    EXPECT_EQ(&location->GetAddress(), &archive->GetAddress());
    EXPECT_EQ(location->GetAddress().mType, eResourceAddress_QbArch);
    // The archive's parent address is that of the stream it was opened from.
    EXPECT_EQ(*location->GetAddress().mpParent, file->mResourceAddress);

    for (const Item& item : items) {
        const Symbol name(Upper(item.name).c_str());
        EXPECT_TRUE(location->HasResource(name));
        EXPECT_EQ(location->GetResourceState(name), kResourceStateReadable);
        Ptr<DataStream> stream;
        location->OpenResource(stream, name, kResourceOpenRead, 0);
        ASSERT_TRUE(stream);
        EXPECT_EQ(BytesOfStream(stream), item.data);
        // Asking for write access along with read fails as a whole and clears the stream from the
        // previous open; it doesn't fall back to reading.
        location->OpenResource(stream, name, kResourceOpenRead | kResourceOpenWrite, 0);
        EXPECT_FALSE(stream);
        String text;
        location->GetResourceName(text, name);
        EXPECT_EQ(text.ToStdString(), item.name);
        ConcreteResourceInfo info;
        EXPECT_TRUE(location->GetResourceInfo(name, &info));
        EXPECT_EQ(info.mSize, item.data.size());
        // Nothing about an archive can be changed.
        EXPECT_FALSE(location->Delete(name));
        EXPECT_FALSE(location->Rename(name, "other"));
        EXPECT_FALSE(location->SetResourceState(name, kResourceStateReadable | kResourceStateWritable));
        EXPECT_FALSE(location->MakeResourceWritable(name));
        Ptr<ResourceConcreteLocation> found;
        // Given one of its own resources, the location finds itself.
        location->LocateResource(found, name);
        EXPECT_EQ(found.Get(), location.Get());
    }
    // An unknown name has no state bits at all, not even the readable one.
    EXPECT_EQ(location->GetResourceState(Symbol("missing")), 0u);
    Ptr<DataStream> created;
    location->Create(created, "new.lua", kResourceOpenWrite);
    EXPECT_FALSE(created);
    EXPECT_FALSE(location->HasResource(Symbol("new.lua")));

    ResourceAddressMap addresses;
    EXPECT_TRUE(location->GetResourceAddresses(addresses, nullptr));
    EXPECT_EQ(addresses.size(), items.size());
    EXPECT_EQ(addresses[Symbol("_boot.lua")], location->GetAddress().CreateChild(Symbol("_boot.lua")));
    ResourceNameSet strings;
    const String mask("SCRIPTS/*");
    // The mask is in another case than the stored name, and the answer keeps the stored spelling.
    EXPECT_TRUE(location->GetResourceNameStrings(strings, &mask));
    EXPECT_EQ(strings, ResourceNameSet{String("Scripts/Menu_Main.LUA")});

    // Mounted under a logical location, it answers look-ups by name.
    auto* const parent = new ResourceLogicalLocation(Symbol("<ArchiveTestParent>/"));
    parent->AddChild(Symbol("archive"), 10, location.Get());
    Ptr<ResourceConcreteLocation> found;
    parent->LocateResource(found, Symbol("TEXTURES/HERO_FACE.D3DTX"));
    EXPECT_EQ(found.Get(), location.Get());
    // The child is detached before the parent goes, because the archive location is still owned by
    // the fixture's list.
    parent->ClearChildren();
    delete parent;
}

TEST_F(ArchiveLocation, CreateFindsExistingLocationsAndRefusesBadFiles) {
    const Bytes good = WrapInContainer(WriterWith(3, SampleItems()).Build());
    // Counts are compared with this starting value, as locations from elsewhere may already be
    // registered.
    const uint32_t before = ResourceLocation_QBArchive::GetArchiveLocationCount();
    EXPECT_FALSE(ResourceLocation_QBArchive::Create(Symbol("<ArchiveTestBad>/"), MemoryStreamOf({1, 2, 3}), -1));
    EXPECT_EQ(ResourceLocation_QBArchive::GetArchiveLocationCount(), before);
    // A file that can't be opened must not leave a half-made location behind under its name.
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<ArchiveTestBad>/")));

    const Ptr<ResourceConcreteLocation> first =
        Keep(ResourceLocation_QBArchive::Create(Symbol("<ArchiveTest2>/"), MemoryStreamOf(good), -1));
    ASSERT_TRUE(first);
    // The name is taken: the existing location comes back, whatever the file.
    EXPECT_EQ(ResourceLocation_QBArchive::Create(Symbol("<ARCHIVETEST2>/"), MemoryStreamOf({1}), -1).Get(),
              first.Get());
    // Location names ignore case, so each spelling leads to the one location, and so does the
    // archive's address.
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("<archivetest2>/")).Get(), first.Get());
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(first->GetAddress()).Get(), first.Get());
    // Three Create calls have added just one location: the first failed and the third returned the
    // second one's result.
    EXPECT_EQ(ResourceLocation_QBArchive::GetArchiveLocationCount(), before + 1);
}

TEST_F(ArchiveLocation, PathComesFromTheHoldingLocation) {
    const ResourceAddress folder(eResourceAddress_File, Symbol("/games/archive-test/"));
    // The holder spells the file name differently from the stream opened below, which shows whose
    // spelling ends up in the path.
    auto* const holder = new HolderLocation(folder, "Data/Game.QBArch");
    mLocations.push_back(holder);
    const Bytes bytes = WrapInContainer(WriterWith(2, SampleItems()).Build());
    const Ptr<ResourceConcreteLocation> held = Keep(ResourceLocation_QBArchive::Create(
        Symbol("<ArchiveTest3>/"), FileIn(folder, "data/game.qbarch", bytes), -1));
    // A memory stream has no holding location, so this archive's path stays empty.
    const Ptr<ResourceConcreteLocation> loose =
        Keep(ResourceLocation_QBArchive::Create(Symbol("<ArchiveTest4>/"), MemoryStreamOf(bytes), -1));
    ASSERT_TRUE(held && loose);
    auto* const heldArchive = static_cast<ResourceLocation_QBArchive*>(held.Get());
    EXPECT_EQ(heldArchive->GetPath(), String("Data/Game.QBArch"));
    EXPECT_EQ(static_cast<ResourceLocation_QBArchive*>(loose.Get())->GetPath(), String());

    // Looking up one archive compares the path text exactly, while the pattern search below
    // ignores case.
    EXPECT_EQ(ResourceLocation_QBArchive::FindArchiveLocation("Data/Game.QBArch").Get(), heldArchive);
    EXPECT_FALSE(ResourceLocation_QBArchive::FindArchiveLocation("data/game.qbarch"));  // exact bytes only
    ResourceNameSet paths;
    ResourceLocation_QBArchive::FindArchiveLocationNames(paths, "DATA/*.qbarch");
    EXPECT_EQ(paths, ResourceNameSet{String("Data/Game.QBArch")});

    // A location of another kind is turned down with null instead of being treated as an archive.
    EXPECT_FALSE(ResourceLocation_QBArchive::GetLocationArchive(holder));
    EXPECT_FALSE(ResourceLocation_QBArchive::ReplaceLocationArchive(holder, MemoryStreamOf(bytes)));
}

// Two archives known by one name text: the older is found, and a pattern
// lists the name once.
TEST_F(ArchiveLocation, OneNameTextFindsTheOlderArchiveAndIsListedOnce) {
    // Archives left from elsewhere would also match "*", so the names present beforehand become
    // part of the expected set.
    ResourceNameSet before;
    ResourceLocation_QBArchive::FindArchiveLocationNames(before, "*");
    const ResourceAddress folder(eResourceAddress_File, Symbol("/games/archive-twins/"));
    mLocations.push_back(new HolderLocation(folder, "Data/Twin.QBArch"));
    const Bytes bytes = WrapInContainer(WriterWith(2, SampleItems()).Build());
    const Ptr<ResourceConcreteLocation> older = Keep(ResourceLocation_QBArchive::Create(
        Symbol("<ArchiveTwinOld>/"), FileIn(folder, "data/twin.qbarch", bytes), -1));
    // This file name differs only in case, so the holder recognises it as the same file and both
    // archives get the path "Data/Twin.QBArch". They are still two locations, as their logical
    // names differ.
    const Ptr<ResourceConcreteLocation> newer = Keep(ResourceLocation_QBArchive::Create(
        Symbol("<ArchiveTwinNew>/"), FileIn(folder, "DATA/TWIN.QBARCH", bytes), -1));
    ASSERT_TRUE(older && newer);
    ASSERT_NE(older.Get(), newer.Get());
    EXPECT_EQ(ResourceLocation_QBArchive::FindArchiveLocation("Data/Twin.QBArch").Get(), older.Get());

    ResourceNameSet after;
    ResourceLocation_QBArchive::FindArchiveLocationNames(after, "*");
    ResourceNameSet expected = before;
    expected.insert(String("Data/Twin.QBArch"));
    EXPECT_EQ(after, expected);
}

TEST_F(ArchiveLocation, ReopenReplacesTheArchiveOnlyWhenTheNewOneOpens) {
    const Ptr<ResourceConcreteLocation> location = Keep(ResourceLocation_QBArchive::Create(
        Symbol("<ArchiveTest5>/"), MemoryStreamOf(WrapInContainer(WriterWith(3, SampleItems()).Build())), -1));
    ASSERT_TRUE(location);
    // Two bytes are too few for a container, so the replacement fails, null comes back and the old
    // archive goes on serving.
    EXPECT_FALSE(ResourceLocation_QBArchive::ReplaceLocationArchive(location.Get(), MemoryStreamOf({'N', 'C'})));
    EXPECT_TRUE(location->HasResource(Symbol("_boot.lua")));

    // The new archive is of another format and shares no name with the old one, so a leftover
    // entry would be noticed.
    ArchiveWriter patch(4);
    patch.Add("patched.lua", Pattern(77, 9));
    QBArchive2* const reopened =
        ResourceLocation_QBArchive::ReplaceLocationArchive(location.Get(), MemoryStreamOf(WrapInContainer(patch.Build())));
    ASSERT_TRUE(reopened);
    // The location itself stays the same object; only the archive behind it is exchanged.
    EXPECT_EQ(ResourceLocation_QBArchive::GetLocationArchive(location.Get()), reopened);
    EXPECT_FALSE(location->HasResource(Symbol("_boot.lua")));
    Ptr<DataStream> stream;
    location->OpenResource(stream, Symbol("PATCHED.LUA"), kResourceOpenRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(BytesOfStream(stream), Pattern(77, 9));
}

TEST_F(ArchiveLocation, CachingFollowsModeAndActivation) {
    const std::vector<Item> items = SampleItems();
    const Ptr<ResourceConcreteLocation> created = Keep(ResourceLocation_QBArchive::Create(
        Symbol("<ArchiveTest6>/"),
        MemoryStreamOf(WrapInContainer(WriterWith(3, items).Build(), ContainerForm::Compressed, 0x4000)),
        ResourceLocation_QBArchive::kCacheModeDiskAsync));
    ASSERT_TRUE(created);
    auto* const location = static_cast<ResourceLocation_QBArchive*>(created.Get());
    // The mode given at creation is only stored.
    EXPECT_EQ(location->GetCacheMode(), ResourceLocation_QBArchive::kCacheModeDiskAsync);
    EXPECT_FALSE(location->IsCacheApplied());
    EXPECT_FALSE(location->IsActive());

    // The rows form one sequence: each starts from the mode that the row before it left, so they
    // can't be reordered. Once caching, the only changes that take effect are 2 to 1 and -1, and a
    // new start from 0 is possible only after that stop.
    const struct {
        int32_t mode;
        int32_t expectedMode;
        bool applied;
    } steps[] = {
        {2, 2, true},    // applied while inactive
        {1, 1, true},    // 2 then 1 promotes
        {2, 1, true},    // 1 then 2 is ignored
        {0, 1, true},    // so is any other change while caching
        {-1, -1, false}, // stops
        {0, 0, true},    // memory copy
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mode);
        location->SetCacheMode(step.mode);
        EXPECT_EQ(location->GetCacheMode(), step.expectedMode);
        EXPECT_EQ(location->IsCacheApplied(), step.applied);
        EXPECT_FALSE(location->IsCaching());  // nothing is pending in a disk cache
    }
    // Reads are the same from the memory copy.
    Ptr<DataStream> stream;
    // This stream is kept open and read again further down, after the cache under it has been
    // dropped and rebuilt.
    location->OpenResource(stream, Symbol(items[2].name.c_str()), kResourceOpenRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(BytesOfStream(stream), items[2].data);

    location->Activate();
    EXPECT_TRUE(location->IsActive());
    // Deactivating drops the applied cache but remembers the mode, so the next activation applies
    // it again without being told.
    location->Deactivate();
    EXPECT_FALSE(location->IsActive());
    EXPECT_FALSE(location->IsCacheApplied());
    EXPECT_EQ(location->GetCacheMode(), ResourceLocation_QBArchive::kCacheModeMemory);  // kept
    location->Activate();
    EXPECT_TRUE(location->IsCacheApplied());
    // A stream opened before the change must go on giving the same bytes.
    EXPECT_EQ(BytesOfStream(stream), items[2].data);
    location->Deactivate();
    // With the mode set to none while inactive, activation has nothing to apply.
    location->SetCacheMode(kResourceCacheModeNone);
    location->Activate();
    EXPECT_FALSE(location->IsCacheApplied());
}

// ---------------------------------------------------------------------------
// Saved inputs of the archive fuzzer (a small corpus and every crash found),
// replayed through the fuzzer's own code under the test build's sanitizers.

TEST_F(Archive, SavedFuzzInputsReadConsistently) {
    // The folder of saved inputs comes from the build as a macro.
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "archive");
    for (const FuzzInputs::SavedInput& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(ArchiveFuzz::ReadArchiveInput(input.bytes.data(), input.bytes.size()));
    }
    // Guards against a wrong or empty folder, for which the loop above would pass without reading
    // anything.
    EXPECT_GE(inputs.size(), 10u);
}

// The reflected offsets must match the real structure, since generic code finds the fields through
// them. The members end at byte 28; comparing with sizeof also covers any padding after them.
TEST(ArchiveEntry, DescribesItsSixMembers) {
    MetaClassDescription* const description = GetMetaClassDescription<QBArchive2::ResourceEntry>();
    ASSERT_TRUE(description);
    EXPECT_STREQ(description->mpTypeInfoName, "struct QBArchive2::ResourceEntry");
    EXPECT_EQ(description->mClassSize, sizeof(QBArchive2::ResourceEntry));
    const struct {
        const char* name;
        size_t offset;
        const char* type;
    } expected[] = {{"mNameCRC", 0, "uint64"},      {"mOffset", 8, "uint64"},         {"mSize", 16, "uint32"},
                    {"mPreloadSize", 20, "uint32"}, {"mNamePageIndex", 24, "uint16"}, {"mNamePageOffset", 26, "uint16"}};
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const auto& field : expected) {
        // Stops the test if the list is too short, before the null pointer is used.
        ASSERT_TRUE(member);
        EXPECT_STREQ(member->mpName, field.name);
        EXPECT_EQ(member->mOffset, field.offset);
        EXPECT_STREQ(member->mpMemberDesc->mpTypeInfoName, field.type);
        member = member->mpNextMember;
    }
    // The list must end after the sixth member, so an extra one fails as well.
    EXPECT_FALSE(member);
    // Made zero-filled.
    auto* const entry = static_cast<QBArchive2::ResourceEntry*>(description->New());
    ASSERT_TRUE(entry);
    // Or-ing the fields gives zero only if each of them is zero.
    EXPECT_EQ(entry->mNameCRC | entry->mOffset | entry->mSize | entry->mPreloadSize | entry->mNamePageIndex |
                  entry->mNamePageOffset,
              0u);
    // The object was made through the description, so it is released through it too.
    description->Delete(entry);
}
