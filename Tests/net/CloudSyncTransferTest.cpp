// The cloud-sync file manager's transfers against the web stand-in: the
// order requests run in, what a finished download is checked for, names
// from the service that must never become a path, and the digests and
// states of local files.

#include "HttpWebFixture.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/net/HttpCancelFlag.h"
#include "GameEngine/net/NetworkCloudSyncFileManager.h"

#include "../support/WaitUntil.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Manager = NetworkCloudSyncFileManager;
using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// Digests from RFC 1321's test suite.
constexpr const char kMd5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";
constexpr const char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";

// What one completion callback was given, copied out so a test can still examine it after the
// callback has returned. mFile holds the entry as it stood at that moment, including the digests
// the transfer left in it.
struct Completion {
    std::string mFileName;
    std::string mResult;
    bool mbSuccess = false;
    CloudFileInfo mFile;
};

// Adds a cloud folder and a running manager to the web fixture. Tests build a request with
// Download or Upload, queue it, run frames through Update and then read gCompletions. The
// callbacks are plain static functions, so their records and the cancel switch are static too and
// have to be emptied before each test and each table row.
class CloudSyncTransferTest : public HttpWeb::Fixture {
protected:
    static void SetUpTestSuite() {
        Fixture::SetUpTestSuite();
        std::filesystem::create_directories(CloudPath());
        // The pool is started once for the suite, while the manager is created and shut down
        // around each test.
        ThreadPool::InitializeHttpPool();
        // Locations live as long as the program: one for the suite.
        ResourceConcreteLocation_Directory::Create(CloudLocation(), Symbol(Manager::kCloudUserSpaceName),
                                                   String(CloudPath().c_str()), false);
    }
    static void TearDownTestSuite() {
        CloudLocation() = nullptr;
        Fixture::TearDownTestSuite();
    }

    void SetUp() override {
        Fixture::SetUp();
        // RefreshCloud dereferences this pointer, so a location that was not created must end the
        // set-up here.
        ASSERT_TRUE(CloudLocation());
        for (const auto& entry : std::filesystem::directory_iterator(CloudPath()))
            std::filesystem::remove(entry.path());
        // The files were removed directly on disk, so the location's directory object has to read
        // the folder again before the manager works with it.
        RefreshCloud();
        HttpCancelFlag::Clear();
        Manager::Initialize();
        // The location was registered under kCloudUserSpaceName. This confirms that the fresh
        // manager uses that very object as its root, so files seen in CloudPath() are the
        // manager's own.
        ASSERT_EQ(CloudLocation(), Manager::Get()->GetRootLocation());
        gCompletions.clear();
        gbCancelFromProgress = false;
    }
    // Between the rows of a table: empty folders, log and records.
    void Reset() {
        // Removing a symbolic link deletes the link and not its target, so a file outside these
        // folders survives. The folders must stay flat: remove throws on a subfolder that still
        // has content.
        for (const std::string& folder : {CloudPath(), FilesPath()})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::remove(entry.path());
        RefreshFolders();
        // Request counts and log sizes are compared with exact numbers per row, so requests from
        // the previous row must not remain in the log.
        Web().ClearLog();
        HttpCancelFlag::Clear();
        gCompletions.clear();
        gbCancelFromProgress = false;
    }
    // Needed after files or links are created or deleted directly on disk. The casts are
    // unchecked, so both locations have to be directory locations.
    void RefreshFolders() const {
        RefreshCloud();
        static_cast<ResourceConcreteLocation_Directory*>(mpFiles.Get())->GetDirectory()->Refresh();
    }

    void TearDown() override {
        Manager::Shutdown();
        HttpCancelFlag::Clear();
        Fixture::TearDown();
    }

    // Ends in a slash because callers append bare file names to it.
    static std::string CloudPath() { return Folder().Path() + "cloud/"; }
    // Returned by reference so the suite's set-up can fill it and its tear-down can empty it. It
    // is null before the first and after the second.
    static Ptr<ResourceConcreteLocation>& CloudLocation() {
        static Ptr<ResourceConcreteLocation> location;
        return location;
    }
    static void RefreshCloud() {
        static_cast<ResourceConcreteLocation_Directory*>(CloudLocation().Get())->GetDirectory()->Refresh();
    }
    // A file that cannot be opened gives an empty string, the same as an empty file, so an empty
    // result alone does not prove that the file exists.
    static std::string ReadCloudFile(const std::string& name) {
        std::ifstream file(CloudPath() + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    static void OnComplete(CloudFileInfo& file, const String& result, const Manager::TransferState& state,
                           void*) {
        // The name is converted as a whole String and not through c_str(), because one table row
        // uses the three characters 'a', NUL, 'b' and expects all of them back.
        gCompletions.push_back({std::string(file.mFileName), std::string(result), state.mbSuccess, file});
    }
    // Returning true asks for the running transfer to be cancelled; false lets it go on.
    static bool OnProgress(void*, CloudFileInfo&, int64_t, int64_t) { return gbCancelFromProgress; }

    // Builds a request as the service would describe it: hash and size are what the answer is
    // checked against. The type decides the stored name. The location named is the fixture's files
    // folder, yet finished downloads are found in the cloud folder.
    Manager::TransferRequest Download(const std::string& name, const std::string& route, const std::string& hash,
                                      int64_t size, int32_t type = eCloudLocation_UserDataSync) const {
        Manager::TransferRequest request;
        request.mFile.mFileName = String(name);
        request.mFile.mServerHash = String(hash);
        request.mFile.mServerSize = size;
        request.mFile.mDownloadURL = Url(route);
        request.mFile.mPendingAction = eCloudFileAction_Download;
        request.mDescription.mType = type;
        request.mLocationName = mpFiles->GetName();
        request.mpCompletion = &OnComplete;
        request.mpProgress = &OnProgress;
        return request;
    }
    // The local file or link must be in place before this is called, because the entry's digest
    // and size are read from disk here and not when the request is queued. No progress callback is
    // set.
    Manager::TransferRequest Upload(const std::string& name, const std::string& route) const {
        Manager::TransferRequest request;
        request.mFile.mFileName = String(name.c_str());
        request.mFile.mUploadURL = Url(route);
        request.mFile.mPendingAction = eCloudFileAction_Upload;
        request.mDescription.mType = eCloudLocation_UserDataSync;
        request.mLocationName = mpFiles->GetName();
        request.mpCompletion = &OnComplete;
        // Comes after the name is set, since the name selects the file to read. The false asks for
        // the digest to be computed.
        Manager::UpdateFileEntry(request.mFile, mpFiles, false);
        return request;
    }

    // Runs frames until `count` requests have completed.
    static bool RunUntilCompleted(size_t count) {
        // Each poll runs one frame. The count is the total since gCompletions was last cleared, so
        // waiting for a second request means passing 2, not 1. More completions than asked for
        // also end the wait, so callers that need an exact number check it themselves.
        return WaitUntil([count] {
            Manager::Get()->Update();
            return gCompletions.size() >= count;
        });
    }
    static size_t CountRequests(const std::string& path) {
        size_t count = 0;
        // The comparison adds 1 for an exact match of the path and 0 otherwise.
        for (const WebFakeRequest& request : Web().ReadLog())
            count += request.mPath == path;
        return count;
    }

    static inline std::vector<Completion> gCompletions;
    static inline bool gbCancelFromProgress = false;
};

// Two requests queued in one frame run newest first, and the older starts
// only once the newer has finished: each frame finishes at most one.
TEST_F(CloudSyncTransferTest, QueuedRequestsRunNewestFirstOneAtATime) {
    Manager* const manager = Manager::Get();
    manager->QueueTransfer(Download("older.txt", "/abc", kMd5Abc, 3));
    manager->QueueTransfer(Download("newer.bin", "/file250", HttpWeb::Md5sum(Folder().Path(), HttpWeb::Pattern(250)),
                                    250));
    ASSERT_TRUE(RunUntilCompleted(1));
    // The wait would also accept two completions, so this is the line that shows a single frame
    // did not finish both requests.
    ASSERT_EQ(1u, gCompletions.size());
    EXPECT_EQ("newer.bin", gCompletions[0].mFileName);
    EXPECT_EQ("", gCompletions[0].mResult);
    ASSERT_TRUE(RunUntilCompleted(2));
    EXPECT_EQ("older.txt", gCompletions[1].mFileName);
    EXPECT_EQ("", gCompletions[1].mResult);

    // The completion order alone could hide overlapping fetches; the server's log shows the order
    // in which the requests arrived.
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("/file250", log[0].mPath);
    EXPECT_EQ("/abc", log[1].mPath);
}

// What a started download ends with: the result text, how often the file
// was fetched, and where it lands.
TEST_F(CloudSyncTransferTest, FinishedDownloadsAreChecked) {
    // As long as a real digest but not the one of "abc", so with the right size of 3 only the
    // digest comparison can fail.
    const std::string bad(32, '0');
    struct Case {
        const char* mLabel;
        const char* mName;
        const char* mRoute;
        std::string mHash;
        int64_t mSize;
        int32_t mType;
        const char* mResult;
        // Only some failures are tried again. A wrong digest and an empty answer are fetched
        // twice, while a wrong size (3 bytes received, 4 announced) and a 404 end after the first
        // fetch.
        size_t mFetches;
        // The sync and patch kinds store under the hash, an underscore and the name, so "save.txt"
        // becomes "900150983cd24fb0d6963f7d28e17f72_save.txt". The DLC kind keeps the plain name.
        const char* mStoredAs;  // the file in the cloud folder, or null
    } const cases[] = {
        {"good prefixed", "save.txt", "/abc", kMd5Abc, 3, eCloudLocation_UserDataSync, "", 1,
         "900150983cd24fb0d6963f7d28e17f72_save.txt"},
        {"good patch", "patch.txt", "/abc", kMd5Abc, 3, eCloudLocation_ContentPatch, "", 1,
         "900150983cd24fb0d6963f7d28e17f72_patch.txt"},
        {"good plain", "dlc.txt", "/abc", kMd5Abc, 3, eCloudLocation_ContentDlc, "", 1, "dlc.txt"},
        {"bad digest fetched twice", "save.txt", "/abc", bad, 3, eCloudLocation_UserDataSync, "DownloadError", 2,
         nullptr},
        {"size differs", "dlc.txt", "/abc", kMd5Abc, 4, eCloudLocation_ContentDlc, "DownloadError", 1, nullptr},
        {"empty answer", "dlc.txt", "/empty200", kMd5Empty, 0, eCloudLocation_ContentDlc, "FileMissing", 2,
         nullptr},
        {"not found", "dlc.txt", "/gone", kMd5Abc, 3, eCloudLocation_ContentDlc, "Http Status: 404", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        Reset();
        Manager::Get()->QueueTransfer(Download(c.mName, c.mRoute, c.mHash, c.mSize, c.mType));
        ASSERT_TRUE(RunUntilCompleted(1));
        // The reference points into the vector and holds only until the next completion is added
        // or Reset clears it; no frame runs while it is in use.
        const Completion& done = gCompletions[0];
        EXPECT_EQ(c.mResult, done.mResult);
        EXPECT_EQ(c.mFetches, CountRequests(c.mRoute));
        if (c.mStoredAs) {
            EXPECT_EQ("abc", ReadCloudFile(c.mStoredAs));
            // After a good download the local digest and the confirmed one are both the digest of
            // the content, so the entry counts as unchanged.
            EXPECT_EQ(kMd5Abc, std::string(done.mFile.mHash.c_str()));
            EXPECT_EQ(kMd5Abc, std::string(done.mFile.mPrevHash.c_str()));
            EXPECT_EQ(3, done.mFile.mSize);
        } else {
            // A failed download must not leave a confirmed digest behind, or the entry would claim
            // content that never arrived.
            EXPECT_TRUE(done.mFile.mPrevHash.empty());
        }
    }
}

// Requests that cannot start complete in the frame that takes them, with a
// text that says why, and nothing reaches the network or the cloud folder.
TEST_F(CloudSyncTransferTest, RequestsThatCannotStartFailInTheSameFrame) {
    // Lies one level above the cloud folder and is the target of the links made below, so a write
    // that follows a link would show up as changed content here.
    const std::string outside = Folder().Path() + "outside.txt";
    struct Case {
        const char* mLabel;
        std::string mName;
        // For the sync kind the hash starts the stored name: "../x" with "a.txt" would give
        // "../x_a.txt", one folder up. The hash is therefore checked like a name, and ".." is
        // refused even though ".._a.txt" would be an ordinary file name.
        std::string mHash;
        int32_t mType;
        const char* mResult;
        // Changes the finished request just before it is queued; null leaves it as Download built
        // it. The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*mAdjust)(Manager::TransferRequest&);
    } const cases[] = {
        {"missing location", "a.txt", kMd5Abc, eCloudLocation_UserDataSync, "NoLocation",
         [](Manager::TransferRequest& r) { r.mLocationName = Symbol("<No Such Location>/"); }},
        {"transfers stopped", "a.txt", kMd5Abc, eCloudLocation_UserDataSync, "TransfersStopped",
         [](Manager::TransferRequest& r) { r.mDescription.mFlags = CloudTransferDescription::kTransferErrorFlag; }},
        {"store kind downloads nothing", "a.txt", kMd5Abc, eCloudLocation_UserDataStore, "NotStarted", nullptr},
        {"no transfer asked", "a.txt", kMd5Abc, eCloudLocation_UserDataSync, "NotStarted",
         [](Manager::TransferRequest& r) { r.mFile.mPendingAction = eCloudFileAction_NoAction; }},
        {"parent in name", "../escape.txt", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"parent as name", "..", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"dot as name", ".", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"empty name", "", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"separator", "sub/a.txt", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"back separator", "sub\\a.txt", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"drive prefix", "c:a.txt", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"NUL", std::string("a\0b", 3), kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"control character", "a\nb", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"parent in name behind prefix", "../escape.txt", kMd5Abc, eCloudLocation_UserDataSync, "UnsafeName",
         nullptr},
        {"parent in prefix", "a.txt", "../x", eCloudLocation_UserDataSync, "UnsafeName", nullptr},
        {"parent as prefix", "a.txt", "..", eCloudLocation_UserDataSync, "UnsafeName", nullptr},
        {"link out of the folder", "link.txt", kMd5Abc, eCloudLocation_ContentDlc, "UnsafeName", nullptr},
        {"upload through a link", "link.txt", kMd5Abc, eCloudLocation_UserDataSync, "UnsafeName",
         [](Manager::TransferRequest& r) { r.mFile.mPendingAction = eCloudFileAction_Upload; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // Has to come before the links are made: create_symlink throws when the name exists, and
        // the previous row left both links behind.
        Reset();
        {
            std::ofstream file(outside, std::ios::binary | std::ios::trunc);
            file << "keep";
        }
        // One link for each direction: downloads would write through the one in the cloud folder,
        // uploads would read through the one in the files folder.
        std::filesystem::create_symlink(outside, CloudPath() + "link.txt");
        std::filesystem::create_symlink(outside, FilesPath() + "link.txt");
        RefreshFolders();

        Manager::TransferRequest request = Download(c.mName, "/abc", c.mHash, 3, c.mType);
        if (c.mAdjust)
            c.mAdjust(request);
        Manager::Get()->QueueTransfer(request);
        // A single frame without waiting, so a request that was handed to a worker first would
        // fail the count below.
        Manager::Get()->Update();
        ASSERT_EQ(1u, gCompletions.size());
        EXPECT_EQ(c.mResult, gCompletions[0].mResult);
        EXPECT_FALSE(gCompletions[0].mbSuccess);
        EXPECT_EQ(c.mName, gCompletions[0].mFileName);

        // The next request is taken by the next frame: nothing is left in
        // flight.
        Manager::Get()->QueueTransfer(Download("after.txt", "/abc", kMd5Abc, 3, eCloudLocation_ContentDlc));
        // Two in total: the refused request and this one.
        ASSERT_TRUE(RunUntilCompleted(2));
        EXPECT_EQ("", gCompletions[1].mResult);
        const std::vector<WebFakeRequest> log = Web().ReadLog();
        // The single entry belongs to "after.txt", which proves that the refused request sent
        // nothing.
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ("/abc", log[0].mPath);

        std::ifstream kept(outside, std::ios::binary);
        EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(kept), {}));
        // Looks in the parent of the cloud folder, because that is where "../escape.txt" would
        // have landed.
        for (const auto& entry : std::filesystem::directory_iterator(Folder().Path()))
            EXPECT_NE("escape.txt", entry.path().filename().string());
    }
}

// A link left pointing nowhere is removed before the download writes its
// name, so the download lands in the cloud folder and nowhere else.
TEST_F(CloudSyncTransferTest, DanglingLinkIsNotFollowed) {
    const std::string nowhere = Folder().Path() + "nowhere.txt";
    std::filesystem::create_symlink(nowhere, CloudPath() + "dlc.txt");
    RefreshCloud();
    Manager::Get()->QueueTransfer(Download("dlc.txt", "/abc", kMd5Abc, 3, eCloudLocation_ContentDlc));
    ASSERT_TRUE(RunUntilCompleted(1));
    EXPECT_EQ("", gCompletions[0].mResult);
    // Opening the link for writing would have created its target, so the target's absence shows
    // that the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // is_symlink looks at the entry itself and not at what it points to, so this tells a real file
    // from a link with the right content behind it.
    EXPECT_FALSE(std::filesystem::is_symlink(CloudPath() + "dlc.txt"));
    EXPECT_EQ("abc", ReadCloudFile("dlc.txt"));
}

// An upload only reads: a link of its name pointing nowhere is left alone
// and the upload fails without a request.
TEST_F(CloudSyncTransferTest, UploadLeavesADanglingLinkAlone) {
    // Made before Upload is called, since building the request already looks at the local entry.
    std::filesystem::create_symlink(Folder().Path() + "nowhere.txt", FilesPath() + "save.dat");
    RefreshFolders();
    Manager::Get()->QueueTransfer(Upload("save.dat", "/upload"));
    ASSERT_TRUE(RunUntilCompleted(1));
    // Any error text will do; the test does not fix which one a dangling link gives.
    EXPECT_FALSE(gCompletions[0].mResult.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(FilesPath() + "save.dat"));
    EXPECT_TRUE(Web().ReadLog().empty());
}

// Uploads send the local file to its address; a good answer makes the
// local digest the confirmed one, a refusal leaves the entry as it was.
TEST_F(CloudSyncTransferTest, UploadsSendTheLocalFile) {
    struct Case {
        const char* mRoute;
        const char* mResult;
        // The entry starts without a confirmed digest, so after the 403 it is still empty, while
        // the accepted upload sets it to the digest of "abc".
        const char* mPrevHash;
    } const cases[] = {
        {"/upload", "", kMd5Abc},
        {"/upload-refused", "Http Status: 403", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRoute);
        Reset();
        // Written before the request is built, because Upload takes the digest from the file on
        // disk.
        WriteFile("save.dat", "abc");
        Manager::Get()->QueueTransfer(Upload("save.dat", c.mRoute));
        ASSERT_TRUE(RunUntilCompleted(1));
        const Completion& done = gCompletions[0];
        EXPECT_EQ(c.mResult, done.mResult);
        EXPECT_EQ(c.mPrevHash, std::string(done.mFile.mPrevHash.c_str()));
        const std::vector<WebFakeRequest> log = Web().ReadLog();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ("PUT", log[0].mMethod);
        // Comparing the digest of the received body shows that the file's content arrived, not
        // just a request with the right method and path.
        EXPECT_EQ(kMd5Abc, log[0].mBodyMd5);
        // The standard headers go with it.
        EXPECT_EQ(1u, log[0].mHeaders.count("x-qbn-game"));
    }
}

// The web layer's cancel flag and the request's own progress callback both
// stop a download that is running; it fails and is not fetched again.
TEST_F(CloudSyncTransferTest, CancelStopsARunningDownload) {
    struct Case {
        const char* mLabel;
        bool mbFlag;
        bool mbProgress;
    } const cases[] = {
        {"cancel flag", true, false},
        {"progress callback", false, true},
    };
    // 3145728 bytes are 3 * 1024 * 1024. Digest and size are correct, so the cancellation is the
    // only reason for the download to fail.
    const std::string big = HttpWeb::Md5sum(Folder().Path(), HttpWeb::Pattern(3145728));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        Reset();
        // Both switches are set after Reset, which would clear them again.
        if (c.mbFlag)
            HttpCancelFlag::Set();
        gbCancelFromProgress = c.mbProgress;
        Manager::Get()->QueueTransfer(Download("big.bin", "/file3m", big, 3145728, eCloudLocation_ContentDlc));
        ASSERT_TRUE(RunUntilCompleted(1));
        EXPECT_FALSE(gCompletions[0].mbSuccess);
        EXPECT_FALSE(gCompletions[0].mResult.empty());
        // Zero is allowed as well as one: a cancel flag set before the start may stop the transfer
        // before its request goes out. Two would mean that the cancelled download was tried again.
        EXPECT_LE(CountRequests("/file3m"), 1u);
        // Holds for a partial file and for no file at all, since a missing file reads as size 0;
        // only the complete content is ruled out.
        EXPECT_GT(size_t(3145728), ReadCloudFile("big.bin").size());
    }
}

// Shutting the manager down while a transfer runs waits for the worker,
// which still writes the request's record, and calls nobody back.
TEST_F(CloudSyncTransferTest, ShutdownWaitsForTheRunningTransfer) {
    // The hash and size describe the content "late", so the request is set up as an ordinary
    // download and not as one meant to be refused.
    Manager::Get()->QueueTransfer(Download("late.txt", "/slow", Md5sum("late"), 4, eCloudLocation_ContentDlc));
    // One frame takes the request from the queue and starts it. Without it the shutdown would find
    // only a queued request and have no worker to wait for.
    Manager::Get()->Update();
    Manager::Shutdown();
    EXPECT_FALSE(Manager::Exists());
    EXPECT_TRUE(gCompletions.empty());
}

// The digest and state of local files: hashed in pieces from offset 0,
// compared with the confirmed digest; the size always, file times zeroed.
TEST_F(CloudSyncTransferTest, FileEntriesTakeTheirLocalState) {
    // The expected digest is taken over all 2500 bytes at once, so a piece that is skipped,
    // repeated or read from the wrong offset changes the result.
    const std::string pieces = HttpWeb::Pattern(2500);
    const std::string piecesMd5 = Md5sum(pieces);
    struct Case {
        const char* mLabel;
        // Only null or not null matters here; what gets written is mBytes. The "several pieces"
        // row has an empty text here and still writes 2500 bytes.
        const char* mContent;  // null: no file
        std::string mBytes;
        std::string mPrevHash;
        bool mbSkipDigest;
        std::string mHash;
        // Follows from the two digests: neither or both equal is unchanged, only a local one is
        // new, only a confirmed one is deleted, two different ones are changed. An empty file
        // still has a digest, so it counts as new and not as missing. With the digest skipped the
        // state is unknown.
        int32_t mState;
        int64_t mSize;
    } const cases[] = {
        {"no digests at all", nullptr, "", "", false, "", eCloudFileState_Unchanged, 0},
        {"empty file", "", "", "", false, kMd5Empty, eCloudFileState_New, 0},
        {"empty file confirmed", "", "", kMd5Empty, false, kMd5Empty, eCloudFileState_Unchanged, 0},
        {"only local", "abc", "abc", "", false, kMd5Abc, eCloudFileState_New, 3},
        {"both differ", "abc", "abc", kMd5Empty, false, kMd5Abc, eCloudFileState_Changed, 3},
        {"both equal", "abc", "abc", kMd5Abc, false, kMd5Abc, eCloudFileState_Unchanged, 3},
        {"only confirmed", nullptr, "", kMd5Abc, false, "", eCloudFileState_Deleted, 0},
        {"several pieces", "", pieces, "", false, piecesMd5, eCloudFileState_New, 2500},
        {"digest kept", "abc", "abc", "", true, "kept", eCloudFileState_Unknown, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        Reset();
        // When the entry is meant to be missing another file is written instead, so the folder is
        // not empty and the lookup has to go by name.
        if (c.mContent)
            WriteFile("entry.dat", c.mBytes);
        else
            WriteFile("other.dat", "x");
        CloudFileInfo file;
        file.mFileName = String("entry.dat");
        file.mPrevHash = String(c.mPrevHash.c_str());
        // Not a digest, so it shows whether the field was touched: it must be replaced, or emptied
        // for a missing file, unless the digest is skipped.
        file.mHash = String("kept");
        // Both times start out nonzero so that the zeros expected below can only come from the
        // call.
        file.mPrevFileTime = 7;
        file.mFileTime = 8;
        Manager::UpdateFileEntry(file, mpFiles, c.mbSkipDigest);
        EXPECT_EQ(c.mHash, std::string(file.mHash.c_str()));
        EXPECT_EQ(c.mState, file.mState);
        EXPECT_EQ(c.mSize, file.mSize);
        EXPECT_EQ(0, file.mPrevFileTime);
        EXPECT_EQ(0, file.mFileTime);
        // ComputeResourceMD5 reads the file whatever the entry holds, so the row that keeps "kept"
        // still expects the digest of "abc" here. A missing file gives an empty digest.
        EXPECT_EQ(c.mHash == "kept" ? kMd5Abc : c.mHash,
                  std::string(Manager::ComputeResourceMD5(String("entry.dat"), mpFiles).c_str()));
    }
}

}  // namespace
