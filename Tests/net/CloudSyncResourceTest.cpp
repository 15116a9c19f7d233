// The cloud-sync file manager's resource moves and deletions: loaded objects
// of the name are unloaded so they read the new file, and a deletion only
// ever takes the file of the location it names.

#include "../handles/FaultyLocation.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/net/NetworkCloudSyncFileManager.h"

#include <filesystem>
#include <memory>

using namespace HandleTest;

namespace {

using Manager = NetworkCloudSyncFileManager;

// The source folder lies inside the content folder, and each is a location of its own, so one file
// name can exist in both at once. Content files are written with value 1 and source files with
// another value, so the number an object holds tells which file it was read from.
class CloudSyncResource : public HandleFixture {
protected:
    // The base goes first because the source path is built from its mFolder.
    void SetUp() override {
        HandleFixture::SetUp();
        mCache = std::make_unique<CacheForTest>();
        mSourceFolder = mFolder + "source/";
        std::filesystem::create_directories(mSourceFolder);
        ResourceConcreteLocation_Directory::Create(mSource, Symbol("<CloudSource>/"), String(mSourceFolder.c_str()),
                                                   false);
        ASSERT_TRUE(mSource);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the location reference goes, then the
        // cache, then what the base holds.
        mSource = nullptr;
        mCache.reset();
        HandleFixture::TearDown();
    }

    void WriteSourceDoc(const std::string& name, int32_t value) const {
        Doc doc;
        doc.mValue = value;
        const std::vector<uint8_t> bytes = WriteObject(doc);
        std::ofstream out(mSourceFolder + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The stream is closed before the refresh, so the whole document is on disk when the
        // directories look again.
        out.close();
        ResourceDirectory::RefreshAll();
    }
    bool InSource(const std::string& name) const { return std::filesystem::exists(mSourceFolder + name); }
    bool InContent(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

    std::unique_ptr<CacheForTest> mCache;
    std::string mSourceFolder;
    Ptr<ResourceConcreteLocation> mSource;
};

// What a copy or move answers and leaves behind, with and without a
// handle of the destination name.
TEST_F(CloudSyncResource, CopiesReplaceWhatLoadedObjectsRead) {
    // eRegistered has a handle whose object was never asked for, eLoaded has read value 1 through
    // Get, and eDirty is loaded and then marked as changed.
    enum class Held { eNone, eLoaded, eRegistered, eDirty };
    struct Case {
        const char* mLabel;
        bool mbSourceExists;
        bool mbMove;
        Held mHeld;
        bool mResult;
        bool mbSourceKept;
        int32_t mValueAfter;  // the destination's object as read next; 0 when there is none
    } const cases[] = {
        {"copy", true, false, Held::eNone, true, true, 2},
        {"move", true, true, Held::eNone, true, false, 2},
        {"missing source", false, true, Held::eNone, false, false, 1},
        {"move onto a loaded object", true, true, Held::eLoaded, true, false, 2},
        {"move onto a handle never loaded", true, true, Held::eRegistered, true, false, 2},
        {"move onto an object that must stay", true, true, Held::eDirty, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // A plain copy and a refused move both leave the source file behind, so it is removed here
        // to keep each row independent of the row before.
        std::filesystem::remove(mSourceFolder + "a.tdoc");
        WriteDoc("a.tdoc", 1, "old");
        if (c.mbSourceExists)
            WriteSourceDoc("a.tdoc", 2);
        {
            // The handle lives in a block of its own, so it is gone before the row reads the
            // destination again through a new handle.
            Handle<Doc> handle;
            if (c.mHeld != Held::eNone) {
                handle = Handle<Doc>(Symbol("a.tdoc"));
                if (c.mHeld != Held::eRegistered)
                    ASSERT_EQ(1, handle.Get()->mValue);
                if (c.mHeld == Held::eDirty)
                    handle.GetHandleObjectInfo()->SetDirty(true);
            }

            EXPECT_EQ(c.mResult, Manager::CopyResourceBetweenLocations(mSource, String("a.tdoc"), mLocation,
                                                                        String("a.tdoc"), c.mbMove));
            EXPECT_EQ(c.mbSourceKept, InSource("a.tdoc"));
            // The mark is lifted once the answer is known, so that it does not last into the
            // cleanup of this row.
            if (c.mHeld == Held::eDirty)
                handle.GetHandleObjectInfo()->SetDirty(false);
            if (c.mHeld == Held::eDirty)
                EXPECT_EQ(1, handle.Get()->mValue) << "the object that had to stay";
        }
        Handle<Doc> after(Symbol("a.tdoc"));
        // The dirty row was already checked through its own handle. In the others a fresh handle
        // reads 2 after a copy or move, and 1 where the source was missing.
        if (c.mHeld != Held::eDirty) {
            ASSERT_NE(nullptr, after.Get());
            EXPECT_EQ(c.mValueAfter, after.Get()->mValue);
        }
        // The handle is emptied first so that the record has no user left when unreferenced
        // records are dropped. Otherwise the next row could start with this row's object.
        after = Handle<Doc>();
        DropUnreferencedRecords();
    }
}

// A move whose copy cannot be finished answers false and leaves both the
// old destination file and the source as they were, with no part of the
// copy left behind.
TEST_F(CloudSyncResource, FailedCopiesKeepTheOldFile) {
    struct Case {
        const char* mLabel;
        // Each row's lambda captures nothing, so it converts to a plain function pointer. It sets
        // its faults on a wrapper made new for that row, so faults do not add up.
        void (*mBreak)(FaultyLocation&);
    } const cases[] = {
        {"cannot create", [](FaultyLocation& f) { f.mbFailCreate = true; }},
        {"disk full", [](FaultyLocation& f) { f.mWriteLimit = 3; }},
        {"disk full, reported as written", [](FaultyLocation& f) {
             // With both set, the write itself gives no sign of the shortfall, and the copy must
             // notice it another way to answer false.
             f.mWriteLimit = 3;
             f.mbQuietShortWrites = true;
         }},
        {"rename refused", [](FaultyLocation& f) { f.mbFailRename = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        WriteDoc("a.tdoc", 1, "old");
        WriteSourceDoc("a.tdoc", 2);
        const std::vector<uint8_t> old = ReadFile("a.tdoc");
        const Ptr<FaultyLocation> faulty = new FaultyLocation(mLocation);
        c.mBreak(*faulty);
        // The call asks for a move, so a failure that went unnoticed would also cost the source
        // file.
        EXPECT_FALSE(Manager::CopyResourceBetweenLocations(mSource, String("a.tdoc"), faulty, String("a.tdoc"), true));
        EXPECT_EQ(old, ReadFile("a.tdoc"));
        EXPECT_TRUE(InSource("a.tdoc"));
        // The exact listing is compared, so a leftover partial file under whatever name fails the
        // row. The "source" entry is the nested source folder.
        EXPECT_EQ((std::vector<std::string>{"a.tdoc", "source"}), ListFolder(mFolder));
    }
}

// A deletion takes the named location's file: through the object cache
// when the handle of the name is located there, else straight, leaving a
// same-named file elsewhere alone.
TEST_F(CloudSyncResource, DeletionsTakeOnlyTheNamedLocationsFile) {
    struct Case {
        const char* mLabel;
        bool mbInSource;
        bool mbInContent;
        bool mbLoaded;
        bool mbFromContent;  // delete from the content folder instead of the source
        bool mResult;
        bool mbSourceKept;
        bool mbContentKept;
    } const cases[] = {
        {"no handle", true, false, false, false, true, false, false},
        {"missing file", false, false, false, false, false, false, false},
        {"loaded here", false, true, true, true, true, false, false},
        {"loaded from elsewhere", true, true, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        std::filesystem::remove(mSourceFolder + "b.tdoc");
        std::filesystem::remove(PathOf("b.tdoc"));
        if (c.mbInSource)
            WriteSourceDoc("b.tdoc", 2);
        if (c.mbInContent)
            WriteDoc("b.tdoc", 1, "");
        // In the "missing file" row neither write runs, so this refresh is what makes the
        // directories notice the removals above.
        ResourceDirectory::RefreshAll();
        {
            Handle<Doc> handle;
            if (c.mbLoaded) {
                handle = Handle<Doc>(Symbol("b.tdoc"));
                // Value 1 proves that the handle read the content file, even in the last row,
                // where the source holds a "b.tdoc" with value 2.
                ASSERT_EQ(1, handle.Get()->mValue);
            }
            EXPECT_EQ(c.mResult,
                      Manager::DeleteResourceWithCache(c.mbFromContent ? mLocation : mSource, String("b.tdoc")));
            // This holds in both loaded rows: the object is unloaded even when its own file is in
            // the other location and stays on disk.
            if (c.mbLoaded)
                EXPECT_FALSE(handle.IsLoaded());
        }
        EXPECT_EQ(c.mbSourceKept, InSource("b.tdoc"));
        EXPECT_EQ(c.mbContentKept, InContent("b.tdoc"));
        DropUnreferencedRecords();
    }
}

// Three source files with two different extensions must all go, while the content file that shares
// the name "one.tdoc" stays. A null location is answered with false.
TEST_F(CloudSyncResource, DeletingAllEmptiesTheLocationOnly) {
    for (const char* name : {"one.tdoc", "two.tdoc", "three.bin"})
        WriteSourceDoc(name, 3);
    WriteDoc("one.tdoc", 1, "");
    EXPECT_TRUE(Manager::DeleteAllResources(mSource));
    EXPECT_TRUE(std::filesystem::is_empty(mSourceFolder));
    EXPECT_TRUE(InContent("one.tdoc"));
    EXPECT_FALSE(Manager::DeleteAllResources(Ptr<ResourceConcreteLocation>()));
}

}  // namespace
