// Resource bundles: every entry state written and read back, bundles inside
// bundles opened by address, the background save through a temporary file
// with bounded retries, and files that lie about their sizes.

#include "../fuzz/BundleFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../handles/FaultyLocation.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/content/ResourceConcreteLocation_Bundle.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/metastream/VersionInfoFiles.h"
#include "GameEngine/resources/DataStreamJobs.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace BundleTest {
// Declared ahead of their definitions because the type name macros below stand outside the
// namespace and need the names to exist.
struct OlderEntry;
struct OlderBundle;
}
ENGINE_STRUCT_TYPE_NAME(BundleTest::OlderEntry);
ENGINE_STRUCT_TYPE_NAME(BundleTest::OlderBundle);

namespace BundleTest {

using namespace HandleTest;
using MetaStreamTest::OffsetOf;
using Bytes = std::vector<uint8_t>;

inline MetaClassDescription* BundleType() { return GetMetaClassDescription<ResourceBundle>(); }

// The cast is unchecked, so the handle must be one for a bundle. A handle without an object gives
// null, which callers test before they use the result.
ResourceBundle* BundleOf(const HandleBase& handle) {
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

// Reads an entry's stored bytes through the bundle's own data stream. The length comes from the
// entry, not from the stream. A missing entry, an entry that cannot be opened, a short read and an
// entry of no bytes all give an empty result, so a caller who must tell them apart has to look at
// the entry itself.
Bytes ReadEntry(ResourceBundle& bundle, const char* name) {
    const ResourceBundle::ResourceInfo* const entry = bundle.FindEntry(Symbol(name));
    const Ptr<DataStream> stream = bundle.OpenEntry(Symbol(name));
    if (!entry || !stream)
        return {};
    Bytes bytes(entry->mStreamSize);
    if (!DataStreamCursor(stream).ReadExact(bytes.data(), uint32_t(bytes.size())))
        return {};
    return bytes;
}

// The Doc stored in an entry; -1 when there is none to read.
int32_t StoredValue(ResourceBundle& bundle, const char* name) {
    // Because -1 stands for nothing readable, the tests store only values of zero or more.
    Doc doc;
    const Bytes bytes = ReadEntry(bundle, name);
    return !bytes.empty() && ReadObject(bytes, doc) == eMetaOp_Succeed ? doc.mValue : -1;
}

// Saved fuzz inputs are made by running this test with ENGINE_WRITE_BUNDLE_SEEDS set.
void WriteSeed(const char* folder, std::string label, const Bytes& bytes) {
    // Labels double as file names, so spaces become hyphens: "negative table count" is written as
    // negative-table-count.
    for (char& c : label)
        c = c == ' ' ? '-' : c;
    std::ofstream out(std::filesystem::path(folder) / label, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Not owned. The test that sets it must keep the bundle loaded through its handle for as long as
// saves may ask for it; SetUp clears it so that no pointer is left from an earlier test.
ResourceBundle* gCurrentSave = nullptr;
// The save/load manager's current save is gCurrentSave.
struct CurrentSaveIsGiven final : CurrentSaveService {
    ResourceBundle* GetCurrentSave() override { return gCurrentSave; }
};

// Runs bundles on a real folder with the job scheduler and call queue started. Saves through a
// handle go to the plain location, while SaveTo with mpFaulty reaches the same folder through a
// wrapper whose operations can be made to fail.
class Bundles : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        BundleType();
        mpFaulty = new FaultyLocation(mLocation);
        gCurrentSave = nullptr;
    }

    // Pending saves are finished first, while the queues, the locations and the current save
    // service still exist. The faulty wrapper is let go before the base fixture takes down the
    // location it wraps. Remove runs after every test, though only one of them installs the
    // service.
    void TearDown() override {
        ResourceBundle::WaitForAllPending();
        Service<CurrentSaveService>::Remove(mSaves);
        mpFaulty = nullptr;
        HandleFixture::TearDown();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
    }

    // An empty bundle file in the folder, loaded through its handle.
    HandleBase LoadNewBundle(const char* name) {
        ResourceBundle empty;
        WriteFile(name, WriteObject(empty));
        HandleBase handle;
        Registry().GetHandle(handle, Locator(name), BundleType());
        EXPECT_TRUE(BundleOf(handle)) << name;
        return handle;
    }

    // Sets the value directly in the entry's loaded object. The bundle has no stored bytes for it
    // until the next save, which serializes the object as it is then.
    HandleBase CreateDoc(ResourceBundle& bundle, const char* name, int32_t value) {
        HandleBase handle = bundle.CreateResource(String(name), DocType());
        Doc* const doc = static_cast<Doc*>(handle.GetHandleObjectPointer());
        EXPECT_TRUE(doc) << name;
        if (doc)
            doc->mValue = value;
        return handle;
    }

    // Saves through the handle layer and waits for the file.
    static void SaveAndWait(const HandleBase& handle) {
        // A failed ASSERT leaves only this helper, not the calling test, so a refused save is
        // reported and the wait skipped while the test runs on.
        ASSERT_TRUE(handle.Save());
        BundleOf(handle)->WaitForPending();
    }

    // The bundle as stored in the file, read without any handle.
    bool ReadStored(const char* name, ResourceBundle& out) const { return BundleFuzz::ReadBundle(ReadFile(name), out); }

    // Passes work on to mLocation until a test switches a fault on. Tests change the faults only
    // while no copy is running, because copies run on job threads.
    Ptr<FaultyLocation> mpFaulty;

    // The service hands out this object itself, so it has to be removed in TearDown before the
    // fixture is destroyed.
    CurrentSaveIsGiven mSaves;
};

// Brings one bundle into a mix of stored, carried, created and replaced entries plus a removed
// one, saves it, and compares both the file and the live bundle with the expected values. Each
// entry has a different value, so bytes taken from the wrong source show up.
TEST_F(Bundles, EveryEntryStateIsWrittenAndReadBack) {
    // The current save holds the bytes a carried entry takes.
    HandleBase saveHandle = LoadNewBundle("current.bundle");
    ResourceBundle& save = *BundleOf(saveHandle);
    CreateDoc(save, "carried.tdoc", 4);
    SaveAndWait(saveHandle);
    gCurrentSave = &save;
    Service<CurrentSaveService>::Install(mSaves);

    HandleBase handle = LoadNewBundle("slot.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    CreateDoc(bundle, "kept.tdoc", 5);
    CreateDoc(bundle, "carried.tdoc", 40);
    CreateDoc(bundle, "gone.tdoc", 6);
    // This first save is what gives kept, carried and gone their stored bytes. Without it they
    // would still be created entries, and the copying of stored bytes would not be tested.
    SaveAndWait(handle);   // every entry stored now

    EXPECT_TRUE(bundle.RemoveResource(Symbol("gone.tdoc")));
    CreateDoc(bundle, "created.tdoc", 3);
    WriteDoc("replaced.tdoc", 2, "from the folder");
    HandleBase replaced;
    Registry().GetHandle(replaced, Locator("replaced.tdoc"), DocType());
    bundle.SetResource(replaced);
    // Carrying marks an entry that already has bytes of its own. The current save holds 4 under
    // this name and this bundle 40, so the value read after the save tells which source was used.
    bundle.CarryResource(bundle.GetResource(Symbol("carried.tdoc")));

    const struct {
        const char* name;
        int32_t state;   // before the save
    } before[] = {
        {"kept.tdoc", ResourceBundle::eEntry_Stored},
        {"carried.tdoc", ResourceBundle::eEntry_Carried},
        {"created.tdoc", ResourceBundle::eEntry_Created},
        {"replaced.tdoc", ResourceBundle::eEntry_Replaced},
    };
    for (const auto& row : before) {
        const ResourceBundle::ResourceInfo* const entry = bundle.FindEntry(Symbol(row.name));
        ASSERT_TRUE(entry) << row.name;
        EXPECT_EQ(entry->mState, row.state) << row.name;
    }
    EXPECT_FALSE(bundle.FindEntry(Symbol("gone.tdoc")));
    // Without its object a stored entry's bytes are copied as they are.
    EXPECT_TRUE(bundle.GetResource(Symbol("kept.tdoc")).GetHandleObjectInfo()->Unload());
    SaveAndWait(handle);

    ResourceBundle stored;
    ASSERT_TRUE(ReadStored("slot.bundle", stored));
    const struct {
        const char* name;
        int32_t value;   // -1: no entry
    } after[] = {
        {"kept.tdoc", 5},        // stored bytes copied unchanged
        {"carried.tdoc", 4},     // from the current save, not its own 40
        {"created.tdoc", 3},
        {"replaced.tdoc", 2},
        {"gone.tdoc", -1},
    };
    for (const auto& row : after) {
        EXPECT_EQ(StoredValue(stored, row.name), row.value) << row.name;
        // The live bundle is read as well as the file, since a save also has to move its entries
        // to their new places in the data. Offsets left from the previous layout would give a
        // wrong value or -1 here.
        EXPECT_EQ(StoredValue(bundle, row.name), row.value) << row.name << " (the saved bundle)";
        // The removed entry has no record, so its state is checked only if one is found.
        if (const ResourceBundle::ResourceInfo* const entry = bundle.FindEntry(Symbol(row.name))) {
            EXPECT_EQ(entry->mState, ResourceBundle::eEntry_Stored) << row.name;
        }
    }
    // Five names were used and one was removed, which leaves four.
    EXPECT_EQ(stored.GetEntryCount(), 4);
    EXPECT_EQ(stored.GetVersion(), ResourceBundle::kCurrentVersion);
    EXPECT_EQ(stored.FindEntry(Symbol("created.tdoc"))->mpType, DocType());
}

TEST_F(Bundles, CarriedEntryWithoutACurrentSaveKeepsItsOwnBytesOrIsReported) {
    HandleBase handle = LoadNewBundle("slot.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    CreateDoc(bundle, "had.tdoc", 8);
    SaveAndWait(handle);
    bundle.CarryResource(bundle.GetResource(Symbol("had.tdoc")));
    // This name has no file in the folder and no earlier entry in the bundle, so carrying it adds
    // an entry with no bytes to fall back on. The save still succeeds: it writes the entry with
    // size zero and reports it, while had.tdoc keeps its own 8.
    HandleBase nothing;
    Registry().GetHandle(nothing, Locator("never.tdoc"), DocType());
    bundle.CarryResource(nothing);

    ConsoleCapture console;
    SaveAndWait(handle);
    ResourceBundle stored;
    ASSERT_TRUE(ReadStored("slot.bundle", stored));
    EXPECT_EQ(StoredValue(stored, "had.tdoc"), 8);
    ASSERT_TRUE(stored.FindEntry(Symbol("never.tdoc")));
    EXPECT_EQ(stored.FindEntry(Symbol("never.tdoc"))->mStreamSize, 0u);
    EXPECT_NE(console.Text().find("has no bytes to keep"), std::string::npos) << console.Text();
}

// Entry order is not kept on removal. From a, b, c and the long name, removing a moves the last
// entry to index 0 and leaves the long name, b, c. An index held across a removal may therefore
// mean another entry.
TEST_F(Bundles, RemovalMovesTheLastEntryIntoTheGapAndNamesAreCut) {
    HandleBase handle = LoadNewBundle("order.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    for (const char* name : {"a.tdoc", "b.tdoc", "c.tdoc", "a_name_longer_than_fifteen.tdoc"})
        CreateDoc(bundle, name, 1);
    ASSERT_TRUE(bundle.RemoveResource(Symbol("a.tdoc")));
    EXPECT_FALSE(bundle.RemoveResource(Symbol("a.tdoc")));
    ASSERT_EQ(bundle.GetEntryCount(), 3);
    EXPECT_EQ(bundle.GetEntry(0).mResNameSymbol, Symbol("a_name_longer_than_fifteen.tdoc"));
    EXPECT_EQ(bundle.GetEntry(1).mResNameSymbol, Symbol("b.tdoc"));
    // Only the readable text is cut, here to its first 15 characters. Lookup goes by the Symbol of
    // the full name, so long names with the same beginning remain separate entries.
    EXPECT_EQ(bundle.GetEntryName(Symbol("a_name_longer_than_fifteen.tdoc")), String("a_name_longer_t"));
    EXPECT_EQ(bundle.GetEntryName(Symbol("missing")), String());
    EXPECT_TRUE(bundle.GetResource(Symbol("missing")).IsEmpty());
    EXPECT_FALSE(bundle.OpenEntry(Symbol("b.tdoc"))) << "a created entry has no stored bytes yet";
}

// Saving the outer bundle writes the inner one into it as a complete bundle, which is then read in
// two ways: straight from the bytes of the file, and through locations after the handles are gone.
TEST_F(Bundles, BundleInsideABundleOpensItsEntriesByAddress) {
    HandleBase outerHandle = LoadNewBundle("outer.bundle");
    ResourceBundle& outer = *BundleOf(outerHandle);
    HandleBase innerHandle = outer.CreateResource(String("inner.bundle"), BundleType());
    ResourceBundle* const inner = BundleOf(innerHandle);
    ASSERT_TRUE(inner);
    ASSERT_TRUE(inner->GetLocation());
    CreateDoc(*inner, "deep.tdoc", 7);
    CreateDoc(outer, "top.prop_like.tdoc", 9);
    SaveAndWait(outerHandle);
    if (const char* const seedFolder = std::getenv("ENGINE_WRITE_BUNDLE_SEEDS"))
        WriteSeed(seedFolder, "nested", ReadFile("outer.bundle"));

    // The file alone: the inner bundle's bytes are a bundle file of their own.
    ResourceBundle stored;
    ASSERT_TRUE(ReadStored("outer.bundle", stored));
    ResourceBundle storedInner;
    ASSERT_TRUE(BundleFuzz::ReadBundle(ReadEntry(stored, "inner.bundle"), storedInner));
    EXPECT_EQ(StoredValue(storedInner, "deep.tdoc"), 7);

    // Its file is the outer bundle's: it is saved only as part of that one.
    const uint32_t failedBefore = ResourceBundle::GetFailedSaveCount();
    {
        ConsoleCapture console;
        // The refusal comes before any copy is started, so nothing is pending afterwards and the
        // count of failed saves does not move. That count covers saves that were started and then
        // given up.
        EXPECT_FALSE(innerHandle.Save());
        EXPECT_NE(console.Text().find("cannot be written"), std::string::npos) << console.Text();
    }
    EXPECT_FALSE(inner->HasPending());
    EXPECT_EQ(ResourceBundle::GetFailedSaveCount(), failedBefore);

    // Through the locations, after every object was dropped.
    const ResourceAddress innerAddress = innerHandle.GetObjectResourceAddress();
    const Ptr<ResourceConcreteLocation> innerLocation = inner->GetLocation();
    innerHandle.Clear();
    outerHandle.Clear();
    EXPECT_EQ(DropUnreferencedRecords(), 0u);

    HandleBase deep;
    // No handle to either bundle is held here, so asking for the inner entry by address has to
    // bring back what it needs: the outer bundle from its file, the inner bundle from the outer
    // one, and then the Doc.
    Registry().GetHandle(deep, innerLocation->GetAddress().CreateChild(Symbol("deep.tdoc")), DocType());
    const Doc* const doc = static_cast<Doc*>(deep.GetHandleObjectPointer());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->mValue, 7);

    HandleBase reopened;
    Registry().GetHandle(reopened, innerAddress, BundleType());
    ASSERT_TRUE(BundleOf(reopened));
    EXPECT_EQ(BundleOf(reopened)->GetLocation(), innerLocation) << "the location of that name is reused";
}

TEST_F(Bundles, BundlesInADataOnlyFolderAreDataOnlyAtEveryDepth) {
    for (const bool dataOnly : {false, true}) {
        // The flag is set before the bundle is loaded, and each round uses its own file name. A
        // location is reused by name, so a shared name could bring back one made under the other
        // setting.
        mLocation->SetDataOnly(dataOnly);
        HandleBase outerHandle = LoadNewBundle(dataOnly ? "user.bundle" : "game.bundle");
        ResourceBundle& outer = *BundleOf(outerHandle);
        HandleBase innerHandle = outer.CreateResource(String("inner.bundle"), BundleType());
        ASSERT_TRUE(BundleOf(innerHandle) && BundleOf(innerHandle)->GetLocation());
        EXPECT_EQ(outer.GetLocation()->IsDataOnly(), dataOnly);
        EXPECT_EQ(BundleOf(innerHandle)->GetLocation()->IsDataOnly(), dataOnly) << "inside the outer bundle";
    }
    // Puts the folder's flag back, since the location belongs to the fixture and not to this loop.
    mLocation->SetDataOnly(false);
}

TEST_F(Bundles, BundleLocationAnswersItsSlots) {
    HandleBase handle = LoadNewBundle("slots.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    CreateDoc(bundle, "one.tdoc", 1);
    CreateDoc(bundle, "two.tdoc", 2);
    bundle.CreateResource(String("nested.bundle"), BundleType());
    SaveAndWait(handle);
    const Ptr<ResourceConcreteLocation> location = bundle.GetLocation();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->GetName(), Symbol("<HandleTest>/slots.bundle/"));

    // The result tells whether the mask was answered, apart from which names came back. With no
    // mask everything is listed, and a star with the extension of a known type lists that type. A
    // bare star, an unknown extension or a plain name gives false and leaves the set empty.
    const struct {
        const char* mask;   // null: no mask
        bool listed;
        std::vector<const char*> names;
    } masks[] = {
        {nullptr, true, {"one.tdoc", "two.tdoc", "nested.bundle"}},
        {"*.tdoc", true, {"one.tdoc", "two.tdoc"}},
        {"*.bundle", true, {"nested.bundle"}},
        {"*", false, {}},
        {"*.nosuchtype", false, {}},
        {"one.tdoc", false, {}},
    };
    for (const auto& row : masks) {
        ResourceSymbolSet names;
        const String mask(row.mask ? row.mask : "");
        // The String exists in every round, but its address is passed only when the row has a
        // mask, because an empty mask is not the same argument as none.
        EXPECT_EQ(location->GetResourceNames(names, row.mask ? &mask : nullptr), row.listed) << mask.c_str();
        ResourceSymbolSet expected;
        for (const char* name : row.names)
            expected.insert(Symbol(name));
        EXPECT_TRUE(names == expected) << mask.c_str();
    }

    EXPECT_TRUE(location->HasResource(Symbol("one.tdoc")));
    EXPECT_NE(location->GetResourceState(Symbol("one.tdoc")), 0u);
    EXPECT_EQ(location->GetResourceState(Symbol("missing")), 0u);
    Ptr<DataStream> stream;
    // Entries change only through the bundle and its save, so asking to write leaves the stream
    // null even for a name that exists. Creating and renaming are refused too, but Delete below
    // does remove an entry.
    location->OpenResource(stream, Symbol("one.tdoc"), kResourceOpenWrite, kResourceCreateNew);
    EXPECT_FALSE(stream) << "entries open for reading only";
    location->CreateResource(stream, String("new.tdoc"), kResourceOpenWrite);
    EXPECT_FALSE(stream);
    EXPECT_FALSE(location->Rename(Symbol("one.tdoc"), String("three.tdoc")));

    // The entry's place inside the file reads the same bytes as the entry.
    ConcreteResourceInfo info;
    ASSERT_TRUE(location->GetResourceInfo(Symbol("two.tdoc"), &info));
    const Bytes file = ReadFile("slots.bundle");
    // Checked with ASSERT because the iterators below would run past the end of the file's bytes
    // if the range did not fit. The offset counts from the start of the file, not from the start
    // of the bundle's data.
    ASSERT_LE(info.mOffset + info.mSize, file.size());
    EXPECT_EQ(Bytes(file.begin() + long(info.mOffset), file.begin() + long(info.mOffset + info.mSize)),
              ReadEntry(bundle, "two.tdoc"));
    EXPECT_FALSE(location->GetResourceInfo(Symbol("missing"), &info));

    EXPECT_TRUE(location->Delete(Symbol("one.tdoc")));
    EXPECT_FALSE(location->HasResource(Symbol("one.tdoc")));
}

// Releasing drops the data streams but keeps the entries and the loaded bundles. In between,
// OpenEntry gives null for an entry that still exists; reloading opens the outer file again and
// gives the nested bundle its part of it.
TEST_F(Bundles, ReleasedDataIsReadAgainFromTheFile) {
    HandleBase handle = LoadNewBundle("reload.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    HandleBase innerHandle = bundle.CreateResource(String("inner.bundle"), BundleType());
    CreateDoc(*BundleOf(innerHandle), "deep.tdoc", 31);
    CreateDoc(bundle, "doc.tdoc", 30);
    SaveAndWait(handle);
    ResourceBundle& inner = *BundleOf(innerHandle);
    EXPECT_EQ(StoredValue(inner, "deep.tdoc"), 31);

    ResourceBundle::ReleaseAllData();
    EXPECT_FALSE(bundle.GetDataStream());
    EXPECT_FALSE(inner.GetDataStream()) << "a nested bundle drops its data too";
    EXPECT_FALSE(bundle.OpenEntry(Symbol("doc.tdoc")));

    ResourceBundle::ReloadAll();
    EXPECT_EQ(StoredValue(bundle, "doc.tdoc"), 30);
    EXPECT_EQ(StoredValue(inner, "deep.tdoc"), 31) << "the nested bundle reads from the outer file";
}

// Reads go through the file job queue too, so the copy is held back by a
// first attempt that fails rather than by pausing the queue.
TEST_F(Bundles, SaveReadsFromTheMemoryImageUntilTheFileIsWritten) {
    HandleBase handle = LoadNewBundle("slow.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    const Bytes before = ReadFile("slow.bundle");
    CreateDoc(bundle, "doc.tdoc", 11);

    // The fault makes the first copy fail, which leaves the bundle between its memory image and
    // the file for as long as the test needs. SaveTo still returns true, because the image is
    // already built and only the copy to the file is outstanding.
    mpFaulty->mbFailCreate = true;
    ASSERT_TRUE(bundle.SaveTo(mpFaulty, Symbol("slow.bundle")));
    EXPECT_TRUE(bundle.HasPending());
    // The entry counts as stored as soon as the memory image holds its bytes, before the file has
    // them.
    EXPECT_EQ(bundle.GetEntry(0).mState, ResourceBundle::eEntry_Stored);
    // A queued call on the main queue means that the copy has failed and its completion waits to
    // be run. Nothing drains that queue yet, so no retry can start while the state is checked.
    ASSERT_TRUE(WaitUntil([&] { return AsyncCallQueue::Get()->GetQueuedCount(AsyncCallQueue::kMainQueue) > 0; }));
    const Ptr<DataStream> image = bundle.GetDataStream();
    ASSERT_TRUE(image);
    EXPECT_EQ(ReadFile("slow.bundle"), before);
    Doc doc;
    ASSERT_EQ(ReadObject(ReadEntry(bundle, "doc.tdoc"), doc), eMetaOp_Succeed) << "read from the memory image";
    EXPECT_EQ(doc.mValue, 11);

    // The file queue is paused before the completion runs, so the retry it starts cannot begin
    // until the fault is off. Without the pause the retry could fail as well, or read the flag
    // while it is being changed.
    JobScheduler::Get()->PauseQueue(kFileJobQueue);
    AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);   // the retry waits for the queue
    mpFaulty->mbFailCreate = false;
    JobScheduler::Get()->ResumeQueue(kFileJobQueue);
    bundle.WaitForPending();

    // The test still holds the image, so its memory cannot have been reused and a different
    // pointer means a different stream.
    EXPECT_NE(bundle.GetDataStream(), image) << "the data stream moved from memory to the file";
    EXPECT_EQ(StoredValue(bundle, "doc.tdoc"), 11);
    ResourceBundle stored;
    ASSERT_TRUE(ReadStored("slow.bundle", stored));
    EXPECT_EQ(StoredValue(stored, "doc.tdoc"), 11);
    EXPECT_EQ(ListFolder(mFolder), (std::vector<std::string>{"slow.bundle"})) << "no temporary left";
}

// A copy that fails is tried again after a pause; the old file stays whole
// until a copy succeeds, and a copy that never does is reported once.
TEST_F(Bundles, FailedCopiesAreRetriedABoundedNumberOfTimesThenReported) {
    const struct {
        const char* label;
        bool failCreate;
        int64_t writeLimit;
        bool failRename;
        int failingAttempts;   // then the fault is switched off; kMaxSaveAttempts: never
    } rows[] = {
        {"no temporary file", true, -1, false, 1},
        {"short write", false, 10, false, 2},
        {"rename refused", false, -1, true, ResourceBundle::kMaxSaveAttempts},
        {"disk full throughout", false, 0, false, ResourceBundle::kMaxSaveAttempts},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A file name for each round keeps a bundle and its location from being reused by the next
        // row.
        const std::string name = "retry" + std::to_string(round++) + ".bundle";
        HandleBase handle = LoadNewBundle(name.c_str());
        ResourceBundle& bundle = *BundleOf(handle);
        const Bytes before = ReadFile(name);
        CreateDoc(bundle, "doc.tdoc", 12);

        mpFaulty->mbFailCreate = row.failCreate;
        // A limit of -1 means no limit, and 0 lets nothing be written.
        mpFaulty->mWriteLimit = row.writeLimit;
        mpFaulty->mbFailRename = row.failRename;
        // The counter is shared by all bundles and rows, so the check below uses the difference.
        const uint32_t failedBefore = ResourceBundle::GetFailedSaveCount();
        ConsoleCapture console;
        ASSERT_TRUE(bundle.SaveTo(mpFaulty, Symbol(name.c_str())));
        // Each pass sees one failed copy: wait for its completion, check that the old file and the
        // memory image are both intact, then run the completion with the file queue paused so that
        // the next copy starts only after the faults are set.
        for (int attempt = 0; attempt < row.failingAttempts; ++attempt) {
            // Between a failed copy and its completion nothing else is queued.
            ASSERT_TRUE(WaitUntil([&] { return AsyncCallQueue::Get()->GetQueuedCount(AsyncCallQueue::kMainQueue) > 0; }));
            EXPECT_EQ(ReadFile(name), before) << "attempt " << attempt;
            EXPECT_EQ(StoredValue(bundle, "doc.tdoc"), 12) << "read from the memory image";
            JobScheduler::Get()->PauseQueue(kFileJobQueue);
            AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
            // For rows that give up, the fault also goes off after the last allowed attempt. One
            // attempt too many would then succeed and change the file, and the comparison with the
            // old bytes would catch it.
            if (attempt + 1 == row.failingAttempts) {
                mpFaulty->mbFailCreate = false;
                mpFaulty->mWriteLimit = -1;
                mpFaulty->mbFailRename = false;
            }
            JobScheduler::Get()->ResumeQueue(kFileJobQueue);
        }
        bundle.WaitForPending();

        const bool gaveUp = row.failingAttempts >= ResourceBundle::kMaxSaveAttempts;
        EXPECT_EQ(ResourceBundle::GetFailedSaveCount() - failedBefore, gaveUp ? 1u : 0u);
        EXPECT_EQ(console.Text().find("could not be written after") != std::string::npos, gaveUp) << console.Text();
        ResourceBundle stored;
        if (gaveUp) {
            EXPECT_EQ(ReadFile(name), before);
        } else {
            ASSERT_TRUE(ReadStored(name.c_str(), stored));
            EXPECT_EQ(StoredValue(stored, "doc.tdoc"), 12);
        }
        // Holds for rows that gave up too: the file is still the old one, but the bundle goes on
        // reading its entries from memory.
        EXPECT_EQ(StoredValue(bundle, "doc.tdoc"), 12);
    }
    for (const std::string& file : ListFolder(mFolder))
        EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
}

// The copy runs as a meta operation on the bundle, with source and destination given in the
// request. The destination is the faulty wrapper of the same folder, so results can be read back
// by file name. The second row repeats the first name to cover an existing destination.
TEST_F(Bundles, CopyTakesTheSavedFileAndLeavesNoPartialCopyOnFailure) {
    HandleBase handle = LoadNewBundle("from.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    CreateDoc(bundle, "doc.tdoc", 21);
    SaveAndWait(handle);

    const struct {
        const char* label;
        const char* dest;
        bool failCreate;
        bool copied;
    } rows[] = {
        {"new file", "to.bundle", false, true},
        {"over an existing file", "to.bundle", false, true},
        {"destination cannot be made", "never.bundle", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        mpFaulty->mbFailCreate = row.failCreate;
        const String dest(row.dest);
        ResourceCopyRequest request;
        request.mpSourceInfo = handle.GetHandleObjectInfo();
        request.mSourceName = Symbol("from.bundle");
        request.mpDestName = &dest;
        request.mpSourceLocation = mLocation;
        request.mpDestLocation = mpFaulty;
        const int32_t result = PerformMetaOperation(&bundle, BundleType(), nullptr, eMetaOpCopyResource,
                                                    MetaOperation_ReturnFailure, &request);
        EXPECT_EQ(result == eMetaOp_Succeed, row.copied);
        ResourceBundle copy;
        EXPECT_EQ(ReadStored(row.dest, copy), row.copied);
        if (row.copied) {
            EXPECT_EQ(StoredValue(copy, "doc.tdoc"), 21);
        }
    }
    mpFaulty->mbFailCreate = false;
    // The listing is exact, so a partial never.bundle or a leftover temporary file would fail it.
    EXPECT_EQ(ListFolder(mFolder), (std::vector<std::string>{"from.bundle", "to.bundle"}));
}

// A valid file with two entries, and where its entry table lies.
struct Layout {
    Bytes bytes;
    size_t firstNameText = 0;   // position of the first entry's name text in the table
};

// Finds the name by comparing the whole fixed-size text field, including the zeros after
// "alpha.tdoc". The loop does not stop at the first match: the entry table comes last in the file,
// so the last match is the one in the table.
Layout MakeLayout(ResourceBundle& bundle) {
    Layout layout;
    layout.bytes = BundleFuzz::WriteBundle(bundle);
    const char text[ResourceBundle::kNameTextSize] = "alpha.tdoc";
    for (size_t i = 0; i + sizeof(text) <= layout.bytes.size(); ++i)
        if (std::memcmp(&layout.bytes[i], text, sizeof(text)) == 0)
            layout.firstNameText = i;
    return layout;
}

// Writes the low byte first, so 0x7FFFFFFF becomes FF FF FF 7F. The caller must make sure that
// four bytes exist at the position.
void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST_F(Bundles, TruncatedAndCorruptFilesAreRefusedWithAMessage) {
    HandleBase handle = LoadNewBundle("source.bundle");
    ResourceBundle& bundle = *BundleOf(handle);
    CreateDoc(bundle, "alpha.tdoc", 1);
    CreateDoc(bundle, "beta.tdoc", 2);
    SaveAndWait(handle);
    const Layout layout = MakeLayout(bundle);
    // Guards the subtractions below, which would wrap around for a text that was not found.
    ASSERT_GT(layout.firstNameText, 12u);
    // The fields are found by counting back from the first name text: its size is the four bytes
    // before it, its offset the four before that, and the table's entry count the four before
    // those.
    const size_t offsetField = layout.firstNameText - 8;
    const size_t sizeField = layout.firstNameText - 4;
    const size_t countField = layout.firstNameText - 12;

    const struct {
        const char* label;
        std::function<void(Bytes&)> damage;
        const char* message;
    } rows[] = {
        {"table count beyond the bytes left", [&](Bytes& b) { PutU32(b, countField, 0x40000000u); }, "does not fit"},
        {"negative table count", [&](Bytes& b) { PutU32(b, countField, 0xFFFFFFFFu); }, "does not fit"},
        {"entry size past the data", [&](Bytes& b) { PutU32(b, sizeField, 0x7FFFFFFFu); }, "lie outside"},
        {"entry offset past the data", [&](Bytes& b) { PutU32(b, offsetField, 0xFFFFFFF0u); }, "lie outside"},
        {"two entries of one name", [&](Bytes& b) {
             // Steps from the first name text to the second: over the text itself, its 8-byte
             // Symbol, 8 more bytes, and the second entry's offset and size. Only the Symbol after
             // the text is copied, so the texts still differ and the duplicate must be found by
             // Symbol.
             const size_t second = layout.firstNameText + ResourceBundle::kNameTextSize + 8 + 8 + 8;
             std::memcpy(&b[second + ResourceBundle::kNameTextSize], &b[layout.firstNameText + ResourceBundle::kNameTextSize], 8);
         }, "appears twice"},
        {"offset and size that wrap", [&](Bytes& b) {
             PutU32(b, offsetField, 0xFFFFFFFFu);
             PutU32(b, sizeField, 0xFFFFFFFFu);
         }, "lie outside"},
    };
    const char* const seedFolder = std::getenv("ENGINE_WRITE_BUNDLE_SEEDS");
    if (seedFolder)
        WriteSeed(seedFolder, "valid", layout.bytes);
    for (const auto& row : rows) {
        Bytes bytes = layout.bytes;
        row.damage(bytes);
        if (seedFolder)
            WriteSeed(seedFolder, row.label, bytes);
        ConsoleCapture console;
        ResourceBundle read;
        EXPECT_FALSE(BundleFuzz::ReadBundle(bytes, read)) << row.label;
        EXPECT_NE(console.Text().find(row.message), std::string::npos) << row.label << ": " << console.Text();
        // The name can be given although the file is refused, because it is read before the entry
        // table is checked.
        EXPECT_NE(console.Text().find("Bundle \"source.bundle\": "), std::string::npos)
            << row.label << ", the bundle named: " << console.Text();
    }

    // Every cut of the file is refused, never read past its end.
    for (size_t length = 0; length < layout.bytes.size(); length += 3) {
        ResourceBundle read;
        ConsoleCapture quiet;
        EXPECT_FALSE(BundleFuzz::ReadBundle(Bytes(layout.bytes.begin(), layout.bytes.begin() + long(length)), read))
            << "cut at " << length;
    }
    // An entry of no bytes opens as an empty stream, not as the rest of the data.
    Bytes emptied = layout.bytes;
    // Only the size is cleared and the offset stays, so the entry is still valid and the read
    // succeeds.
    PutU32(emptied, sizeField, 0);
    ResourceBundle withEmpty;
    ASSERT_TRUE(BundleFuzz::ReadBundle(emptied, withEmpty));
    const Ptr<DataStream> empty = withEmpty.OpenEntry(Symbol("alpha.tdoc"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSize(), 0u);

    // The undamaged bytes must still read, which shows that the refusals above came from the
    // damage and not from the way the bytes were written.
    ResourceBundle whole;
    ASSERT_TRUE(BundleFuzz::ReadBundle(layout.bytes, whole));
    EXPECT_EQ(StoredValue(whole, "beta.tdoc"), 2);
}


// The entry layout of version-0 files: the name and the type as Symbols
// under member names the entry type no longer has.
struct OlderEntry {
    Symbol mResName;
    uint32_t mStreamOffset = 0;
    uint32_t mStreamSize = 0;
    Symbol mDescSymbol;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static because the class description goes on using these member records after the
        // function returns. The array needs one element for each AddMember call.
        static MetaMemberDescription m[4];
        AddMember(d, m[0], "mResName", OffsetOf(&OlderEntry::mResName), GetMetaClassDescription<Symbol>());
        AddMember(d, m[1], "mStreamOffset", OffsetOf(&OlderEntry::mStreamOffset),
                  GetMetaClassDescription<uint32_t>());
        AddMember(d, m[2], "mStreamSize", OffsetOf(&OlderEntry::mStreamSize),
                  GetMetaClassDescription<uint32_t>());
        AddMember(d, m[3], "mDescSymbol", OffsetOf(&OlderEntry::mDescSymbol),
                  GetMetaClassDescription<Symbol>());
    }
};

// A version-0 bundle's members, with entries of the older layout.
struct OlderBundle {
    int32_t mVersion = 0;
    String mName;
    DCArray<OlderEntry> mResourceInfo;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription m[3];
        AddMember(d, m[0], "mVersion", OffsetOf(&OlderBundle::mVersion), GetMetaClassDescription<int32_t>());
        AddMember(d, m[1], "mName", OffsetOf(&OlderBundle::mName), GetMetaClassDescription<String>());
        AddMember(d, m[2], "mResourceInfo", OffsetOf(&OlderBundle::mResourceInfo),
                  GetMetaClassDescription<DCArray<OlderEntry>>());
    }
};

// A version-0 bundle file: the entries' bytes in the async section, then the
// members, whose version table names the bundle types of today with the
// older entry layout. No entry table follows.
Bytes WriteVersionZeroBundle(const OlderBundle& members, const Bytes& data) {
    MetaStream_Binary stream;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("older.bundle"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write))
        return {};
    for (MetaClassDescription* type : {GetMetaClassDescription<ResourceBundle>(),
                                       GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>()})
        stream.RecordVersionInfo({type->mHash.GetCRC(), GetMetaVersionCrc(type)});
    // Pairs the hash of today's entry type with the version of the older layout. A reader then
    // sees a type it knows in a version it does not, and has to look for the recorded layout
    // instead of using its own members.
    stream.RecordVersionInfo({GetMetaClassDescription<ResourceBundle::ResourceInfo>()->mHash.GetCRC(),
                              GetMetaVersionCrc(GetMetaClassDescription<OlderEntry>())});
    if (!stream.BeginAsyncSection() || !stream.WriteData(data.data(), uint32_t(data.size())))
        return {};
    stream.EndAsyncSection();
    // Serializing takes a pointer to a changeable object, while the members come in as const, so
    // they are copied first.
    OlderBundle copy;
    copy.mVersion = members.mVersion;
    copy.mName = members.mName;
    for (const OlderEntry& entry : members.mResourceInfo)
        *copy.mResourceInfo.AddElement() = entry;
    if (MetaSerializeFull(&stream, &copy, GetMetaClassDescription<OlderBundle>()) != eMetaOp_Succeed ||
        stream.Close() != target->GetSize())
        return {};
    return MetaStreamTest::BytesOf(target);
}

TEST_F(Bundles, VersionZeroEntriesTakeTheirNamesAndTypesFromTheOlderMembers) {
    // The older entry layout is known through its record file, as a game ships it.
    InstallMetaStreamServices();
    SerializedVersionInfo record = *GetSerializedVersionInfo(GetMetaClassDescription<OlderEntry>());
    // The record describes OlderEntry's members but is filed under today's entry type, matching
    // the pair in the file's version table. Under its own type it would not be found when the
    // bundle is read.
    record.mTypeSymbolCrc = GetMetaClassDescription<ResourceBundle::ResourceInfo>()->mHash.GetCRC();
    // If both layouts had the same version, the file would be read as a current one and the older
    // path would not be tested.
    ASSERT_NE(record.mVersionCrc, GetMetaVersionCrc(GetMetaClassDescription<ResourceBundle::ResourceInfo>()));
    ASSERT_TRUE(WriteVersionInfoFile(*mLocation, record));

    // Types differ from one entry to the next, so an entry that took its
    // neighbour's name or type shows.
    const struct {
        const char* name;
        Symbol type;
        MetaClassDescription* expectedType;
        int32_t value;   // the stored Doc; -1 for raw bytes
    } cases[] = {
        {"first.tdoc", DocType()->GetTypeSymbol(), DocType(), 11},
        {"notes.raw", Symbol("no type of this name"), nullptr, -1},
        {"third.tdoc", DocType()->GetTypeSymbol(), DocType(), 33},
        {"untyped.raw", Symbol(), nullptr, -1},
    };
    OlderBundle older;
    older.mName = "older.bundle";
    Bytes data;
    for (const auto& c : cases) {
        Bytes bytes;
        if (c.value >= 0) {
            Doc doc;
            doc.mValue = c.value;
            bytes = WriteObject(doc);
        } else {
            // Raw entries hold their own name as bytes, so each has different content and a
            // mixed-up offset shows.
            bytes.assign(c.name, c.name + std::strlen(c.name));
        }
        OlderEntry& entry = *older.mResourceInfo.AddElement();
        entry.mResName = Symbol(c.name);
        entry.mDescSymbol = c.type;
        // Taken before the bytes are appended, so the first entry starts at 0 and each later one
        // where the previous ended.
        entry.mStreamOffset = uint32_t(data.size());
        entry.mStreamSize = uint32_t(bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    const Bytes file = WriteVersionZeroBundle(older, data);
    ASSERT_FALSE(file.empty());
    WriteFile("older.bundle", file);

    ConsoleCapture console;
    HandleBase handle;
    Registry().GetHandle(handle, Locator("older.bundle"), BundleType());
    ResourceBundle* const bundle = BundleOf(handle);
    ASSERT_TRUE(bundle) << console.Text();
    // Loading leaves the version as the file gave it; the entries are converted, but the bundle is
    // not marked as current.
    EXPECT_EQ(bundle->GetVersion(), 0);
    ASSERT_EQ(bundle->GetEntryCount(), int32_t(std::size(cases)));
    for (const auto& c : cases) {
        const ResourceBundle::ResourceInfo* const entry = bundle->FindEntry(Symbol(c.name));
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->mpType, c.expectedType) << c.name;
        EXPECT_EQ(entry->mState, ResourceBundle::eEntry_Stored) << c.name;
        if (c.value < 0) {
            EXPECT_EQ(ReadEntry(*bundle, c.name), Bytes(c.name, c.name + std::strlen(c.name))) << c.name;
            continue;
        }
        // Opened by name through the bundle's location, as the handle layer does.
        HandleBase doc;
        Registry().GetHandle(doc, bundle->GetLocation()->GetAddress().CreateChild(Symbol(c.name)), DocType());
        const Doc* const loaded = static_cast<Doc*>(doc.GetHandleObjectPointer());
        ASSERT_TRUE(loaded) << c.name << console.Text();
        EXPECT_EQ(loaded->mValue, c.value) << c.name;
        // The bundle has to give the same object as the registry. Two copies of one entry could be
        // changed separately, and a save would keep only one of them.
        EXPECT_EQ(bundle->GetResource(Symbol(c.name)).GetHandleObjectPointer(), loaded) << c.name;
    }
    Set<Symbol> docs;
    bundle->GetResources(docs, DocType());
    // Entries whose type is not known are left out when a type is asked for.
    EXPECT_EQ(docs, (Set<Symbol>{Symbol("first.tdoc"), Symbol("third.tdoc")}));
}

TEST_F(Bundles, SavedFuzzInputsReadSafely) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "bundle");
    // Without this check a wrong folder would let the test pass with nothing read.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs) {
        ConsoleCapture quiet;
        EXPECT_TRUE(BundleFuzz::ReadBundleInput(input.bytes.data(), input.bytes.size())) << input.name;
    }
}


} // namespace BundleTest
