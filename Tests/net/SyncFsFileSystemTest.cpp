// Synced file system folders against the web stand-in: manifest fetches with
// ETags, object downloads into the shared staging folder, and the folder's
// rearrangement. Every test uses file systems of its own names, so the
// locations the run keeps listed never meet twice.

#include "HttpWebFixture.h"
#include "SyncFsRoutes.h"
#include "WebSuiteFixture.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/SyncFsFileSystem.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/net/SyncFsResources.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Digests pinned from the `md5sum` command.
const char* const kAlpha = "2c1743a391305fbf367df8e4f069f9f9";    // "alpha"
const char* const kBravo = "959a97caceb0ae1a7de7a7526c629764";    // "bravo!"
const char* const kCharlie = "bf779e0933a882808585d19455cd7937";  // "charlie"

// One listed object. mLength is what the manifest claims and is not derived from the served bytes,
// so a test can set the two apart.
struct Entry {
    std::string mName;
    std::string mMd5;
    std::string mUrl;
    int mLength;
};

// A manifest document, written from the format's layout.
std::string ManifestText(const std::vector<Entry>& entries) {
    // Values are pasted in without escaping, so names and URLs must not hold quotes or
    // backslashes.
    std::string text = "{\"fsk\": \"k\", \"objects\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The separator goes before each entry but the first; an empty list gives "objects": [],
        // which is still a complete manifest.
        text += (i ? ", " : "");
        text += "{\"name\": \"" + e.mName + "\", \"md5\": \"" + e.mMd5 + "\", \"url\": \"" + e.mUrl +
                "\", \"content-length\": " + std::to_string(e.mLength) + "}";
    }
    return text + "]}";
}

using SyncFsRoutes::BodyRoute;

class SyncFsFileSystemTest : public WebSuiteOn<testing::Test> {
protected:
    static void SetUpTestSuite() {
        ConsoleBase::Initialize();
        // An assertion that fails inside StartWeb only leaves StartWeb; this wrapper also ends the
        // set-up, so the manager is not started without a web server.
        ASSERT_NO_FATAL_FAILURE(StartWeb("syncfs_web", "web", Routes()));
        ASSERT_TRUE(SyncFs::Manager::Get().InitializeAt(String(Base().c_str())));
    }
    // Undoes the set-up in reverse: the manager lets go of its file systems and the host is
    // emptied before the server they point to stops.
    static void TearDownTestSuite() {
        SyncFs::Manager::Get().Clear();
        SyncFs::Manager::SetManifestHost(String());
        StopWeb();
        ConsoleBase::Shutdown();
    }

    // Puts back what an earlier test may have changed in the shared manager: the cancel flag, the
    // manifest host and the staged objects.
    void SetUp() override {
        SyncFs::Manager::ClearCancel();
        // Set for each test and not once for the suite, because one test empties the host.
        SyncFs::Manager::SetManifestHost(String(("127.0.0.1:" + std::to_string(Web().GetPort())).c_str()));
        // The staging folder is shared by every file system of the run.
        ResourceSymbolSet staged;
        // The names are gathered first and deleted afterwards, so the location does not change
        // while it is being listed.
        Staging()->GetResourceNames(staged, nullptr);
        for (const Symbol name : staged)
            Staging()->Delete(name);
        // Request counts in a test start from zero here.
        Web().ClearLog();
        EventLogger::Initialize();
        EventLogSet::Initialize();
        Http::Initialize();
    }
    // Shuts the services down in the reverse of their start order, then clears a cancel that a
    // test left set.
    void TearDown() override {
        Http::Shutdown();
        EventLogSet::Shutdown();
        EventLogger::Shutdown();
        SyncFs::Manager::ClearCancel();
    }

    // Ends in a slash, so the other paths are formed by plain appending.
    static std::string Base() { return Folder().Path() + "base/"; }
    static std::string Url(const std::string& path) { return Web().Url(path); }
    static const Ptr<ResourceConcreteLocation>& Staging() { return SyncFs::Manager::Get().GetStagingLocation(); }
    static const Ptr<ResourceConcreteLocation>& Meta() { return SyncFs::Manager::Get().GetMetaLocation(); }

    static std::string Routes() {
        std::vector<std::string> routes = {
            BodyRoute("/obj/a", "alpha"),
            BodyRoute("/obj/b", "bravo!"),
            BodyRoute("/obj/c", "charlie"),
            BodyRoute("/obj/liar", "not alpha"),
            "\"/obj/missing\": {\"status\": 404, \"body\": \"gone\"}",
            "\"/obj/big\": {\"body_size\": 3145728}",
        };
        for (const auto& [path, body, extra] : Manifests())
            routes.push_back(BodyRoute(path, body, extra));
        std::string text = "{\"routes\": {";
        for (size_t i = 0; i < routes.size(); ++i)
            text += (i ? ", " : "") + routes[i];
        return text + "}}";
    }

    // mExtra holds further JSON members for the route, such as response headers or a delay, and is
    // either empty or starts with a comma.
    struct ManifestRoute {
        std::string mPath, mBody, mExtra;
    };
    static std::vector<ManifestRoute> Manifests();

    static std::string FolderPath(const std::string& name) { return Base() + "Data/" + name + "/"; }
    // A file system over its own folder, after the folder and meta files
    // have been prepared behind the locations' backs.
    static std::unique_ptr<SyncFs::FileSystem> Open(const std::string& name) {
        Ptr<ResourceConcreteLocation> location;
        // The location is named after the file system, so two tests that used the same name would
        // meet in one location.
        ResourceConcreteLocation_Directory::Create(location, Symbol(("<SyncFs>/" + name + "/").c_str()),
                                                   String(FolderPath(name).c_str()), true);
        EXPECT_TRUE(location);
        // The cast holds because Create has just made a directory location.
        const auto* const folder = static_cast<ResourceConcreteLocation_Directory*>(location.Get());
        // The tests write straight to the disk, so the three folders are listed again before the
        // file system is built. Its constructor loads the stored manifests and settles the state
        // from these listings.
        folder->GetDirectory()->Refresh();
        RefreshFolder(Meta());
        RefreshFolder(Staging());
        return std::make_unique<SyncFs::FileSystem>(folder->GetDirectory(), location, String(name.c_str()),
                                                    &SyncFs::Manager::Get());
    }
    // The location must be a directory location, since the cast is not checked at run time.
    static void RefreshFolder(const Ptr<ResourceConcreteLocation>& location) {
        static_cast<ResourceConcreteLocation_Directory*>(location.Get())->GetDirectory()->Refresh();
    }
    // Makes missing parent folders and replaces an existing file. The stream closes on return, so
    // the bytes are on the disk before a following Open lists the folder.
    static void Write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    // A file that is not there reads as an empty string, so comparing with text that is not empty
    // also proves that the file exists.
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // A missing folder counts as empty. The names are sorted because a directory iterator gives
    // them in no fixed order.
    static std::vector<std::string> Files(const std::string& path) {
        std::vector<std::string> names;
        if (std::filesystem::exists(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> StagedFiles() { return Files(Base() + "Temp/"); }
    static bool MetaHas(const std::string& file) { return std::filesystem::exists(Base() + "Meta/" + file); }
    // The requests for one path, in order.
    static std::vector<WebFakeRequest> RequestsFor(const std::string& path) {
        // The log is read again on each call, so a caller can poll for a request that another
        // thread is making.
        std::vector<WebFakeRequest> found;
        for (const WebFakeRequest& request : Web().ReadLog()) {
            if (request.mPath == path)
                found.push_back(request);
        }
        return found;
    }
    static std::string ManifestPath(const std::string& name) { return "/1/syncfs/" + name + ".json"; }
    static size_t ObjectRequests() {
        size_t count = 0;
        // rfind from position 0 matches just at the start, so this adds 1 for a path under "/obj/"
        // and 0 for a manifest request.
        for (const WebFakeRequest& request : Web().ReadLog())
            count += request.mPath.rfind("/obj/", 0) == 0;
        return count;
    }
};


// Holds the place of the server's address in served manifests. Routes() is evaluated before
// StartWeb runs, when the port is not known yet; routes with "fill_origin" have it filled in on
// serving.
const char* const kOrigin = "@ORIGIN@";

std::string At(const char* path) { return std::string(kOrigin) + path; }

// Served manifests; object urls name the stand-in itself.
std::vector<SyncFsFileSystemTest::ManifestRoute> SyncFsFileSystemTest::Manifests() {
    const std::string fill = ", \"fill_origin\": true";
    // The inner escapes leave the quotes as part of the header value, so the tag is sent as "t1"
    // in quotes. The "etag" member, which the "same" routes lack, goes with the 304 answer that
    // the twin test expects.
    const std::string tagged = fill + ", \"headers\": [[\"ETag\", \"\\\"t1\\\"\"]], \"etag\": \"\\\"t1\\\"\"";
    // Both "same" routes serve this one text, so the two cases differ just in what their folders
    // hold.
    const std::string same = ManifestText({{"keep.txt", kBravo, At("/obj/b"), 6}});
    // "liar" declares 9 bytes, the true length of "not alpha", so the MD5 alone gives it away. The
    // "evil" entries break one rule each: a name that climbs out or has a subfolder, or an MD5
    // with capitals, too few digits or path parts. That last one matters because staged files are
    // named after their MD5.
    return {
        {ManifestPath("twin"),
         ManifestText({{"one.txt", kAlpha, At("/obj/a"), 5}, {"two.txt", kAlpha, At("/obj/a"), 5}}), tagged},
        {ManifestPath("moved"), ManifestText({{"new.txt", kAlpha, At("/obj/missing"), 5}}), fill},
        {ManifestPath("same-valid"), same, fill + ", \"headers\": [[\"ETag\", \"\\\"s1\\\"\"]]"},
        {ManifestPath("same-invalid"), same, fill + ", \"headers\": [[\"ETag\", \"\\\"s1\\\"\"]]"},
        {ManifestPath("blank"), ManifestText({}), fill},
        {ManifestPath("cancel"), ManifestText({{"big.bin", kCharlie, At("/obj/big"), 3145728}}), fill},
        {ManifestPath("liar"), ManifestText({{"x.txt", kAlpha, At("/obj/liar"), 9}}), fill},
        {ManifestPath("restage"), ManifestText({{"r.txt", kAlpha, At("/obj/a"), 5}}), fill},
        {ManifestPath("evil-dots"), ManifestText({{"../evil.txt", kAlpha, At("/obj/a"), 5}}), fill},
        {ManifestPath("evil-slash"), ManifestText({{"sub/evil.txt", kAlpha, At("/obj/a"), 5}}), fill},
        {ManifestPath("evil-upper"), ManifestText({{"evil.txt", "2C1743A391305FBF367DF8E4F069F9F9", At("/obj/a"), 5}}), fill},
        {ManifestPath("evil-short"), ManifestText({{"evil.txt", "2c1743a3", At("/obj/a"), 5}}), fill},
        {ManifestPath("evil-path-md5"), ManifestText({{"evil.txt", "../../Data/x/2c1743a391305fbf367d", At("/obj/a"), 5}}), fill},
        {ManifestPath("slow"), ManifestText({}), fill + ", \"delay\": 1.0"},
    };
}

TEST_F(SyncFsFileSystemTest, TwoNamesOfOneContentMakeOneDownloadAndTheNextFetchIsConditional) {
    const auto fs = Open("twin");
    SyncFs::Manifest* target = nullptr;
    // True means that there is a manifest to switch to, with its objects staged; target then
    // points into the file system itself, so it must not outlive fs.
    ASSERT_TRUE(fs->Refresh(&target, String()));
    EXPECT_EQ(target, &fs->GetPendingManifest());
    // Objects are staged under their MD5, so "one.txt" and "two.txt" need the same staged file and
    // one request fills it.
    EXPECT_EQ(RequestsFor("/obj/a").size(), 1u);
    // No tag is known before the first answer, so the first request has to be unconditional.
    EXPECT_TRUE(RequestsFor(ManifestPath("twin")).at(0).mHeaders.count("if-none-match") == 0);
    ASSERT_TRUE(fs->SwitchTo(target));

    EXPECT_EQ(Files(FolderPath("twin")), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(Read(FolderPath("twin") + "one.txt"), "alpha");
    EXPECT_EQ(Read(FolderPath("twin") + "two.txt"), "alpha");
    // The switch uses up the staged object even though two files were made from it.
    EXPECT_TRUE(StagedFiles().empty());
    // The pending manifest has become the current one: its file is now stored without "updated" in
    // the name.
    EXPECT_TRUE(MetaHas("twin.json"));
    EXPECT_FALSE(MetaHas("twin.updated.json"));
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eValid);
    // The size counts installed files, 5 + 5 bytes, and not the 5 bytes that were downloaded.
    EXPECT_EQ(fs->GetSize(), 10u);
    // The tag is kept without its quotes; they are put back when it is sent, as the conditional
    // request below shows.
    EXPECT_EQ(SyncFs::Manager::Get().GetETag(String("twin")), String("t1"));

    // Answered 304: nothing changes.
    Web().ClearLog();
    // False here means that there is nothing to switch to, not that the fetch failed. The target
    // is still set, to the current manifest.
    ASSERT_FALSE(fs->Refresh(&target, String()));
    const std::vector<WebFakeRequest> again = RequestsFor(ManifestPath("twin"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].mHeaders.at("if-none-match"), "\"t1\"");
    EXPECT_EQ(ObjectRequests(), 0u);
    EXPECT_EQ(target, &fs->GetCurrentManifest());
    EXPECT_FALSE(fs->GetPendingManifest().IsLoaded());
    EXPECT_TRUE(fs->GetCurrentManifest().IsLoaded());
    EXPECT_EQ(Files(FolderPath("twin")), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eValid);
}

TEST_F(SyncFsFileSystemTest, RenamedContentMovesWithoutDownload) {
    // The stored manifest and the folder know the content as "old.txt", while the served one lists
    // the same MD5 as "new.txt" with a URL that answers 404. The test passes only if the installed
    // file is found by its content.
    Write(Base() + "Meta/moved.json", ManifestText({{"old.txt", kAlpha, Url("/obj/a"), 5}}));
    Write(FolderPath("moved") + "old.txt", "alpha");
    const auto fs = Open("moved");
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eValid);
    SyncFs::Manifest* target = nullptr;
    ASSERT_TRUE(fs->Refresh(&target, String()));
    ASSERT_TRUE(fs->SwitchTo(target));
    // Nothing was asked for, not even a request that failed and was then ignored.
    EXPECT_EQ(ObjectRequests(), 0u);
    EXPECT_EQ(Files(FolderPath("moved")), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(Read(FolderPath("moved") + "new.txt"), "alpha");
    EXPECT_TRUE(StagedFiles().empty());
    EXPECT_TRUE(fs->Verify());
}

// The stored manifest has no tag, so the server answers in full with an equal manifest. A valid
// folder then has nothing to do; an invalid one is still missing "keep.txt" and fetches it.
TEST_F(SyncFsFileSystemTest, AnEqualManifestIsAppliedOnlyToAnInvalidFolder) {
    struct Case {
        const char* mName;
        bool mFolderHoldsIt;
        bool mRefreshes;
        size_t mDownloads;
    };
    const Case cases[] = {
        {"same-valid", true, false, 0},
        {"same-invalid", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Web().ClearLog();
        Write(Base() + "Meta/" + c.mName + ".json", ManifestText({{"keep.txt", kBravo, Url("/obj/b"), 6}}));
        if (c.mFolderHoldsIt)
            Write(FolderPath(c.mName) + "keep.txt", "bravo!");
        const auto fs = Open(c.mName);
        // The state is known right after construction: the listed file is there with its 6 bytes,
        // or it is missing.
        EXPECT_EQ(fs->GetState() == SyncFs::FileSystem::eValid, c.mFolderHoldsIt);
        SyncFs::Manifest* target = nullptr;
        EXPECT_EQ(fs->Refresh(&target, String()), c.mRefreshes);
        EXPECT_EQ(ObjectRequests(), c.mDownloads);
        if (c.mRefreshes) {
            EXPECT_TRUE(fs->SwitchTo(target));
        } else {
            // The equal manifest is not left behind as a pending one, but its tag passes to the
            // current manifest, so that the next fetch can be conditional.
            EXPECT_FALSE(MetaHas(std::string(c.mName) + ".updated.json"));
            EXPECT_EQ(fs->GetCurrentManifest().GetETag(), String("s1"));
        }
        EXPECT_EQ(Read(FolderPath(c.mName) + "keep.txt"), "bravo!");
        EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eValid);
    }
}

TEST_F(SyncFsFileSystemTest, AnEmptyFirstSwitchEmptiesTheFolderButAnswersFalse) {
    // There is no stored manifest, so the folder starts invalid and an empty manifest still counts
    // as a change.
    Write(FolderPath("blank") + "stray.txt", "x");
    const auto fs = Open("blank");
    SyncFs::Manifest* target = nullptr;
    ASSERT_TRUE(fs->Refresh(&target, String()));
    // The answer is false although the switch was carried out, as the checks below show. A caller
    // cannot take false alone as a sign that the folder was left as it was.
    EXPECT_FALSE(fs->SwitchTo(target));
    EXPECT_TRUE(Files(FolderPath("blank")).empty());
    EXPECT_TRUE(MetaHas("blank.json"));
    EXPECT_FALSE(MetaHas("blank.updated.json"));
    // An empty folder matches a manifest that lists nothing.
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eValid);
}

TEST_F(SyncFsFileSystemTest, FailedFetchesAndDownloadsInstallNothing) {
    struct Case {
        const char* mName;
        bool mCancel;
        size_t mDownloads;   // object requests made
        bool mErrorText;     // the last error names the transport's failure
    };
    const Case cases[] = {
        {"cancel", true, 1, true},
        {"liar", false, 2, false},           // the MD5 differs twice
        {"evil-dots", false, 0, false},      // names and MD5s that are refused
        {"evil-slash", false, 0, false},
        {"evil-upper", false, 0, false},
        {"evil-short", false, 0, false},
        {"evil-path-md5", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Web().ClearLog();
        // Raised before Refresh starts, so the outcome does not depend on catching a transfer half
        // way.
        if (c.mCancel)
            SyncFs::Manager::Cancel();
        const auto fs = Open(c.mName);
        SyncFs::Manifest* target = nullptr;
        EXPECT_FALSE(fs->Refresh(&target, String()));
        // Cleared at once, since the next case would otherwise be cancelled too.
        SyncFs::Manager::ClearCancel();
        // Together the two bounds ask for an exact count, 2 for "liar" and 0 for the refused
        // manifests. A cancelled run may make one object request or none, depending on where it
        // stops.
        EXPECT_LE(ObjectRequests(), c.mDownloads);
        EXPECT_GE(ObjectRequests(), c.mCancel ? 0u : c.mDownloads);
        // Only the cancelled transfer leaves an error text. A wrong MD5 or a refused manifest
        // makes Refresh fail with an empty one, so the text cannot serve as the test for failure.
        EXPECT_EQ(!fs->GetLastError().empty(), c.mErrorText) << fs->GetLastError().c_str();
        EXPECT_TRUE(Files(FolderPath(c.mName)).empty());
        // This is where "../evil.txt" would land if it were joined to the folder Data/evil-dots/.
        EXPECT_FALSE(std::filesystem::exists(Base() + "Data/evil.txt"));
        // Content with a wrong MD5 must not stay staged, where a later run could pick it up; a
        // cancelled download may leave its part behind.
        EXPECT_TRUE(StagedFiles().empty() || c.mCancel);
        for (const std::string& staged : StagedFiles())
            EXPECT_EQ(staged, kCharlie);  // at most the aborted, partial object
    }
}

TEST_F(SyncFsFileSystemTest, WithoutAManifestHostNothingIsFetched) {
    // SetUp has set a host, so it has to be taken away again here.
    SyncFs::Manager::SetManifestHost(String());
    const auto fs = Open("nohost");
    SyncFs::Manifest* target = nullptr;
    EXPECT_FALSE(fs->Refresh(&target, String()));
    EXPECT_TRUE(Web().ReadLog().empty());
    // Without a host the URL is empty, not a path with the host part missing.
    EXPECT_EQ(SyncFs::Manager::Get().GetManifestURL(String("nohost")), String());
}

TEST_F(SyncFsFileSystemTest, AWrongStagedObjectIsFetchedAgainAndNeverInstalled) {
    // A staged object of the right size but the wrong content is downloaded
    // again from its first byte.
    Write(Base() + "Temp/" + kAlpha, "ALPHA");
    const auto fs = Open("restage");
    SyncFs::Manifest* target = nullptr;
    ASSERT_TRUE(fs->Refresh(&target, String()));
    // "ALPHA" has the 5 bytes the manifest asks for, so the size alone would let it pass and no
    // request would be made.
    EXPECT_EQ(RequestsFor("/obj/a").size(), 1u);
    ASSERT_TRUE(fs->SwitchTo(target));
    EXPECT_EQ(Read(FolderPath("restage") + "r.txt"), "alpha");

    // Applied directly over a staged object that does not hold its MD5.
    Write(Base() + "Meta/tamper-source.json", ManifestText({{"t.txt", kAlpha, Url("/obj/a"), 5}}));
    // Again 5 bytes, so that just the content is wrong.
    Write(Base() + "Temp/" + kAlpha, "evil!");
    // The manifest is stored under the name "tamper-source", so this file system does not load it
    // as its own and starts without one.
    const auto tampered = Open("tamper");
    SyncFs::Manifest manifest;
    ASSERT_TRUE(manifest.LoadFromLocation(Meta(), Symbol("tamper-source.json")));
    // Calling ApplyManifest directly leaves out the checks that Refresh makes on staged objects,
    // so applying has to compare the MD5 itself before it installs the file.
    EXPECT_FALSE(tampered->ApplyManifest(manifest));
    EXPECT_TRUE(Files(FolderPath("tamper")).empty());
    EXPECT_EQ(tampered->GetLastError(), String(SyncFs::FileSystem::kSwitchError));
    // A failed switch leaves the folder invalid, so a later equal manifest would still be applied
    // to it.
    EXPECT_EQ(tampered->GetState(), SyncFs::FileSystem::eInvalid);
}

TEST_F(SyncFsFileSystemTest, VerifyKeepsTheChecksumTableInStep) {
    Write(Base() + "Meta/verify.json", ManifestText({{"new.txt", kAlpha, Url("/obj/a"), 5}}));
    Write(FolderPath("verify") + "old.txt", "alpha");
    Write(FolderPath("verify") + "junk.txt", "zzz");
    const auto fs = Open("verify");
    // The content is there, but the check at construction goes by name and size and finds no
    // "new.txt".
    EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eInvalid);
    // Verify repairs as well as checks: "old.txt" holds the listed content and becomes "new.txt",
    // and "junk.txt", which is not listed, is removed.
    ASSERT_TRUE(fs->Verify());
    EXPECT_EQ(Files(FolderPath("verify")), std::vector<std::string>{"new.txt"});
    // Has to hold before begin() is read below.
    ASSERT_EQ(fs->GetChecksums().size(), 1u);
    EXPECT_EQ(fs->GetChecksums().begin()->first, Symbol("new.txt"));
    EXPECT_EQ(fs->GetChecksums().begin()->second, String(kAlpha));
    // Applying the same manifest again finds the content where it now is.
    EXPECT_TRUE(fs->ApplyManifest(fs->GetCurrentManifest()));
    // If the table still named "old.txt" as the place of this content, the second pass would look
    // for a file that is gone.
    EXPECT_EQ(Read(FolderPath("verify") + "new.txt"), "alpha");
    EXPECT_TRUE(StagedFiles().empty());
}

TEST_F(SyncFsFileSystemTest, StoredManifestsThatDoNotLoadAreDeleted) {
    struct Case {
        const char* mFile;
        const char* mText;
    };
    // The first text breaks off, the second has a comma too many, and the third is sound JSON
    // whose name climbs out of the folder. All three are treated alike, whether stored as current
    // or as pending.
    const Case cases[] = {
        {"broken-current.json", "{\"objects\": ["},
        {"broken-pending.updated.json", "{\"objects\": [{\"name\": \"a\"},]}"},
        {"broken-name.json", "{\"objects\": [{\"name\": \"../a\", \"md5\": \"2c1743a391305fbf367df8e4f069f9f9\"}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFile);
        Write(Base() + "Meta/" + c.mFile, c.mText);
        std::string name = c.mFile;
        // Cuts at the first dot, so "broken-pending.updated.json" belongs to the file system
        // "broken-pending".
        name = name.substr(0, name.find('.'));
        const auto fs = Open(name);
        // Opening alone deletes the file, so a bad manifest is not met again at the next start.
        EXPECT_FALSE(MetaHas(c.mFile));
        EXPECT_FALSE(fs->GetCurrentManifest().IsLoaded());
        EXPECT_EQ(fs->GetState(), SyncFs::FileSystem::eInvalid);
    }
}

TEST_F(SyncFsFileSystemTest, TheSizeCheckComparesEveryListedFile) {
    struct Case {
        const char* mName;
        bool mManifest;
        std::vector<std::pair<std::string, std::string>> mFiles;
        bool mValid;
    };
    // The manifest lists 5 and 6 bytes, 11 in total. "quick-short" also has 11, as 4 + 7, so
    // comparing totals would miss it; the extra file in "quick-extra" is empty, so only the number
    // of files gives it away.
    const Case cases[] = {
        {"quick-exact", true, {{"a.txt", "alpha"}, {"b.txt", "bravo!"}}, true},
        {"quick-case", true, {{"A.TXT", "alpha"}, {"b.txt", "bravo!"}}, true},   // names ignore letter case
        {"quick-missing", true, {{"a.txt", "alpha"}}, false},
        {"quick-extra", true, {{"a.txt", "alpha"}, {"b.txt", "bravo!"}, {"c.txt", ""}}, false},
        {"quick-short", true, {{"a.txt", "alph"}, {"b.txt", "bravo!!"}}, false},  // same total, wrong sizes
        {"quick-unlisted", false, {{"a.txt", "alpha"}, {"b.txt", "bravo!"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // "quick-unlisted" has the right files but no manifest, and a folder without one is never
        // valid.
        if (c.mManifest)
            Write(Base() + "Meta/" + c.mName + ".json",
                  ManifestText({{"a.txt", kAlpha, Url("/obj/a"), 5}, {"b.txt", kBravo, Url("/obj/b"), 6}}));
        for (const auto& [file, bytes] : c.mFiles)
            Write(FolderPath(c.mName) + file, bytes);
        const auto fs = Open(c.mName);
        EXPECT_EQ(fs->GetState() == SyncFs::FileSystem::eValid, c.mValid);
        // Asked again after construction, the check must agree with the state that the constructor
        // set.
        EXPECT_EQ(fs->QuickVerify(), c.mValid);
    }
}

TEST_F(SyncFsFileSystemTest, TheSizeCountsOnlyStagedObjectsAManifestLists) {
    Write(Base() + "Meta/sized.json", ManifestText({{"a.txt", kAlpha, Url("/obj/a"), 5}, {"b.txt", kBravo, Url("/obj/b"), 6}}));
    Write(FolderPath("sized") + "a.txt", "alpha");
    Write(Base() + "Temp/" + kBravo, "bra");                // part of a listed object
    Write(Base() + "Temp/" + kCharlie, "charlie");          // listed by nobody here
    const auto fs = Open("sized");
    // "a.txt" is the one listed file in the folder, with 5 bytes.
    EXPECT_EQ(fs->GetInstalledBytes(), 5u);
    // 5 installed bytes and the 3 of the partly staged "b.txt" make 8. The 7 bytes of "charlie"
    // lie in the same shared folder but belong to no object of this manifest.
    EXPECT_EQ(fs->GetSize(), 8u);
}

TEST_F(SyncFsFileSystemTest, RemoveAllWaitsForARunningRefresh) {
    Write(FolderPath("slow") + "old.txt", "alpha");
    const auto fs = Open("slow");
    // Atomic because the worker sets it while the test's thread may read it.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        SyncFs::Manifest* target = nullptr;
        // The result is left aside: RemoveAll may already be waiting, and the test is about the
        // order of the two.
        fs->Refresh(&target, String());
        finished = true;
    });
    // The stand-in logs the request before its delay; the hang guard is long.
    for (int i = 0; i < 120000 && RequestsFor(ManifestPath("slow")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Once the request is logged the worker is inside Refresh, and the answer takes another
    // second. RemoveAll therefore starts while the refresh is running and has to wait for it.
    EXPECT_TRUE(fs->RemoveAll());
    // The fetch had loaded what it received before RemoveAll could start.
    EXPECT_TRUE(fs->GetPendingManifest().IsLoaded());
    // The worker uses fs, target and finished, so it must end before they are checked or go out of
    // scope.
    worker.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(Files(FolderPath("slow")).empty());
}

TEST_F(SyncFsFileSystemTest, ResourceDigestsMatchTheMd5sumCommand) {
    struct Case {
        const char* mName;
        std::string mBytes;
    };
    // The sizes sit at the edges of reading in blocks: no bytes, less than one block, exactly one,
    // and three blocks with a single byte left over.
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"one-block", HttpWeb::Pattern(SyncFs::kDigestBlockSize)},
        {"blocks-and-a-byte", HttpWeb::Pattern(3 * SyncFs::kDigestBlockSize + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Write(Base() + "Temp/" + c.mName, c.mBytes);
        // The file was written past the location, which has to list its folder again to find it.
        RefreshFolder(Staging());
        EXPECT_EQ(SyncFs::ComputeResourceMD5(Staging(), Symbol(c.mName)).ToStdString(),
                  HttpWeb::Md5sum(Folder().Path(), c.mBytes));
    }
    // A resource that is missing gives an empty string, which stays distinct from the digest of
    // the empty file above.
    EXPECT_EQ(SyncFs::ComputeResourceMD5(Staging(), Symbol("absent")), String());
}

TEST_F(SyncFsFileSystemTest, DownloadProgressAnswersTheCancelFlag) {
    SyncFs::ProgressContext context;
    // Goes from clear to set, so the second round shows that the flag is read on each call.
    // TearDown clears it afterwards.
    for (const bool cancel : {false, true}) {
        if (cancel)
            SyncFs::Manager::Cancel();
        else
            SyncFs::Manager::ClearCancel();
        // A total of 0 is tried as well, since progress may be reported before the length is
        // known; the answer still follows the flag alone.
        EXPECT_EQ(SyncFs::DownloadProgress(&context, 0, 0), cancel);
        EXPECT_EQ(SyncFs::DownloadProgress(&context, 5, 10), cancel);
    }
}

} // namespace

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/SyncFsFolderFuzzInputs.h"

namespace {

// The synced-folder fuzzer's seeds and saved inputs keep its rules.
TEST_F(SyncFsFileSystemTest, SeedsAndSavedFuzzInputsKeepTheFolderRules) {
    // Hands over the maker of the seeds and the reader of saved inputs, so both kinds run through
    // the same rules as in the fuzzer.
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, {"syncfs_folder", &SyncFsFolderFuzz::MakeSeeds,
                                                              &SyncFsFolderFuzz::ReadManifestInput});
}

} // namespace

// The manager's start over stored manifests: one file system per stored
// manifest, none for a pending one alone, and the staged objects that no
// loaded manifest lists are dropped.
TEST_F(SyncFsFileSystemTest, StartingOverStoredManifestsKeepsOnlyListedStagedObjects) {
    const char* const delta = "63bcabf86a9a991864777c631c5b7617";  // "delta", listed nowhere
    Write(Base() + "Meta/scan-one.json", ManifestText({{"a.txt", kAlpha, Url("/obj/a"), 5}}));
    Write(Base() + "Meta/scan-two.json", ManifestText({{"b.txt", kBravo, Url("/obj/b"), 6}}));
    Write(Base() + "Meta/scan-three.updated.json", ManifestText({{"c.txt", kCharlie, Url("/obj/c"), 7}}));
    Write(Base() + "Temp/" + kAlpha, "alpha");
    Write(Base() + "Temp/" + kBravo, "bravo!");
    Write(Base() + "Temp/" + delta, "delta");
    SyncFs::Manager& manager = SyncFs::Manager::Get();
    // Starts the suite's manager a second time over the same base folder, now with stored
    // manifests to find.
    ASSERT_TRUE(manager.InitializeAt(String(Base().c_str())));

    // "alpha" and "bravo!" are listed by scan-one and scan-two and stay; "delta" goes.
    EXPECT_EQ(Files(Base() + "Temp/"), (std::vector<std::string>{kAlpha, kBravo}));
    const std::vector<std::string> folders = Files(Base() + "Data/");
    // A folder under Data shows that a file system was made. Other tests leave folders there too,
    // so the check looks for its own three names and not for an exact list.
    for (const auto& [name, made] : {std::pair{"scan-one", true}, {"scan-two", true}, {"scan-three", false}})
        EXPECT_EQ(std::count(folders.begin(), folders.end(), name) == 1, made) << name;

    // Erasing one drops what it lists, its folder's files and both manifests.
    Write(Base() + "Meta/scan-one.updated.json", "{}");
    // The pending manifest was written straight to the disk, so the location must list its folder
    // again before Erase can find and delete it.
    RefreshFolder(manager.GetMetaLocation());
    manager.Erase(String("scan-one"));
    // "bravo!" stays because scan-two, which is still loaded, lists it.
    EXPECT_EQ(Files(Base() + "Temp/"), std::vector<std::string>{kBravo});
    EXPECT_FALSE(MetaHas("scan-one.json"));
    EXPECT_FALSE(MetaHas("scan-one.updated.json"));
    EXPECT_TRUE(MetaHas("scan-two.json"));
    // Nothing of scan-two is installed yet, so its size is just the 6 staged bytes of "bravo!".
    EXPECT_EQ(manager.GetSize(String("scan-two")), 6u);
}
