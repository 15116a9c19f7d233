// Cloud locations: the location document as written and read, what an
// answer changes in a location, the manifests in the user's save folder,
// and the read-only directory view over a location.

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/net/ResourceDirectory_CloudSync.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// Two different digests in the accepted form, 32 lower-case hexadecimal digits. Neither is the
// digest of "abc", which the download test relies on for its mismatch.
const char kDigestA[] = "0123456789abcdef0123456789abcdef";
const char kDigestB[] = "fedcba9876543210fedcba9876543210";
// MD5 of the three bytes "abc".
const char kDigestOfAbc[] = "900150983cd24fb0d6963f7d28e17f72";

// Builds the record alone, without registering it: it has no view and no name patterns, and no
// folder is touched.
CloudLocation MakeLocation(const char* name, int32_t type, int32_t syncAction = eCloudSyncAction_None) {
    CloudLocation location;
    location.mName = name;
    location.mType = type;
    location.mSyncAction = syncAction;
    return location;
}

// One file element as the service writes it.
std::string FileElement(const std::string& name, const std::string& action, const std::string& serverHash = "") {
    // The texts are pasted in unescaped, so a caller who wants a backslash or a control character
    // must pass it already written as a JSON escape.
    return "{\"filename\":\"" + name + "\",\"action\":\"" + action + "\",\"serverhash\":\"" + serverHash +
           "\",\"downloadurl\":\"https://cloud.test/" + name + "\",\"serversize\":3}";
}

// The count is a separate argument and is not taken from the files, so that a test can state a
// wrong one. The extra text goes in after "errors" and has to bring its own leading comma.
std::string Answer(const std::string& files, int count, const std::string& location = "saves",
                   const std::string& extra = "") {
    return "{\"type\":\"userdatasync\",\"location\":\"" + location + "\",\"status\":\"success\",\"numfiles\":" +
           std::to_string(count) + ",\"conflicts\":0,\"errors\":0" + extra + ",\"files\":[" + files + "]}";
}

// ---- The document alone --------------------------------------------------------

// Every answer that fails a check is refused and leaves the location as it
// was; the ones that pass are taken.
TEST(CloudLocationDocument, ReadingChecksTheWholeAnswerFirst) {
    const std::string one = FileElement("a.save", "upload");
    struct Case {
        const char* mLabel;
        std::string mText;
        // The id the location is waiting for. With 4, an answer must carry exactly 4; one with 3
        // or with none is refused. With 0, an answer without an id passes.
        int32_t mRequestId;
        // The type the location has before the answer. None lets it take over the answer's type,
        // while a type already set must agree with it.
        int32_t mType;
        bool mAccepted;
    } const cases[] = {
        {"well-formed", Answer(one, 1), 0, eCloudLocation_UserDataSync, true},
        {"type still unset", Answer(one, 1), 0, eCloudLocation_None, true},
        {"fewer files than counted", Answer(one, 2), 0, eCloudLocation_UserDataSync, false},
        {"more files than counted", Answer(one + "," + FileElement("b.save", "upload"), 1), 0,
         eCloudLocation_UserDataSync, false},
        {"another location", Answer(one, 1, "other"), 0, eCloudLocation_UserDataSync, false},
        {"request id current", Answer(one, 1, "saves", ",\"requestid\":4"), 4, eCloudLocation_UserDataSync, true},
        {"request id old", Answer(one, 1, "saves", ",\"requestid\":3"), 4, eCloudLocation_UserDataSync, false},
        {"request id missing", Answer(one, 1), 4, eCloudLocation_UserDataSync, false},
        {"status failure",
         "{\"type\":\"userdatasync\",\"location\":\"saves\",\"status\":\"failure\",\"numfiles\":0,\"conflicts\":0,"
         "\"errors\":0}",
         0, eCloudLocation_UserDataSync, false},
        {"status missing", "{\"type\":\"userdatasync\",\"location\":\"saves\",\"numfiles\":0,\"conflicts\":0,\"errors\":0}",
         0, eCloudLocation_UserDataSync, false},
        {"other type", Answer(one, 1), 0, eCloudLocation_ContentPatch, false},
        {"unknown type",
         "{\"type\":\"saves\",\"location\":\"saves\",\"status\":\"success\",\"numfiles\":0,\"conflicts\":0,\"errors\":0}",
         0, eCloudLocation_None, false},
        {"errors not a number",
         "{\"type\":\"userdatasync\",\"location\":\"saves\",\"status\":\"success\",\"numfiles\":0,\"conflicts\":0,"
         "\"errors\":\"0\"}",
         0, eCloudLocation_UserDataSync, false},
        {"negative count", Answer("", -1), 0, eCloudLocation_UserDataSync, false},
        {"no files, none listed", Answer("", 0), 0, eCloudLocation_UserDataSync, true},
        {"no files, null list",
         "{\"type\":\"userdatasync\",\"location\":\"saves\",\"status\":\"success\",\"numfiles\":0,\"conflicts\":0,"
         "\"errors\":0,\"files\":null}",
         0, eCloudLocation_UserDataSync, true},
        {"no files counted, one listed", Answer(one, 0), 0, eCloudLocation_UserDataSync, false},
        {"file without a name", Answer("{\"action\":\"upload\"}", 1), 0, eCloudLocation_UserDataSync, false},
        {"file name not text", Answer("{\"filename\":7}", 1), 0, eCloudLocation_UserDataSync, false},
        {"not JSON", "{\"type\":", 0, eCloudLocation_UserDataSync, false},
        {"not an object", "[1,2]", 0, eCloudLocation_UserDataSync, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // Made anew for each row, so nothing that an accepted answer stores can reach the next
        // one.
        CloudLocation location = MakeLocation("saves", c.mType, eCloudSyncAction_Sync);
        location.mRequestId = c.mRequestId;
        // A mark to see by: the accepted answers all say 0 errors, so 9 afterwards means that the
        // reader changed nothing.
        location.mErrorCount = 9;
        EXPECT_EQ(c.mAccepted, NetworkCloudSync::ParseLocationDocument(location, String(c.mText.c_str()), false));
        if (c.mAccepted) {
            // Also holds for the row that started without a type, which shows the type being
            // adopted.
            EXPECT_EQ(eCloudLocation_UserDataSync, location.mType);
            EXPECT_EQ(0, location.mErrorCount);
        } else {
            // A refused answer must not leave half of itself behind. Some rows fail at the list of
            // files, after type and counts have been seen, so the checks have to be finished
            // before anything is stored.
            EXPECT_EQ(c.mType, location.mType);
            EXPECT_EQ(9, location.mErrorCount);
            EXPECT_TRUE(location.mFiles.empty());
        }
    }
}

// What one answered action does to a file, by the request that asked and
// what the file already had pending.
TEST(CloudLocationDocument, AnsweredActionsFollowTheRequest) {
    struct Case {
        const char* mLabel;
        int32_t mSyncAction;
        // Tells the reader that the text is a saved manifest and not the service's answer. The
        // same "conflict" that replaces a pending upload in an answer leaves it alone in a
        // manifest.
        bool mbLocalManifest;
        // The file's own action and its pending action are set apart, because the requests treat
        // them differently: a sync sets both, a resync changes the pending one alone, and a commit
        // fills in the action where there was none and clears the pending one.
        int32_t mActionBefore;
        int32_t mPendingBefore;
        const char* mAnswered;
        int32_t mAction;
        int32_t mPending;
        // Expected from the pending action after the answer: upload, download and delete call for
        // a transfer, while nothing to do, conflict, invalid and a delete on the server do not. In
        // the last commit row the action becomes download, yet the pending action is none, so no
        // transfer is due.
        bool mbTransfers;
    } const cases[] = {
        {"sync download", eCloudSyncAction_Sync, false, 0, 0, "download", eCloudFileAction_Download,
         eCloudFileAction_Download, true},
        {"sync upload", eCloudSyncAction_Sync, false, 0, 0, "upload", eCloudFileAction_Upload, eCloudFileAction_Upload,
         true},
        {"sync delete", eCloudSyncAction_Sync, false, 0, 0, "delete", eCloudFileAction_Delete, eCloudFileAction_Delete,
         true},
        {"sync nothing to do", eCloudSyncAction_Sync, false, 0, 0, "noaction", eCloudFileAction_NoAction,
         eCloudFileAction_NoAction, false},
        {"conflict keeps a pending delete on the server", eCloudSyncAction_Sync, false, 0,
         eCloudFileAction_DeleteOnServer, "conflict", eCloudFileAction_DeleteOnServer, eCloudFileAction_DeleteOnServer,
         false},
        {"conflict replaces a pending upload", eCloudSyncAction_Sync, false, 0, eCloudFileAction_Upload, "conflict",
         eCloudFileAction_Conflict, eCloudFileAction_Conflict, false},
        {"conflict from a manifest is not applied", eCloudSyncAction_None, true, eCloudFileAction_Upload,
         eCloudFileAction_Upload, "conflict", eCloudFileAction_Upload, eCloudFileAction_Upload, true},
        {"unknown action reads as invalid", eCloudSyncAction_Sync, false, 0, 0, "shred", eCloudFileAction_Invalid,
         eCloudFileAction_Invalid, false},
        {"resync sets only the pending action", eCloudSyncAction_Resync, false, eCloudFileAction_Upload, 0,
         "download", eCloudFileAction_Upload, eCloudFileAction_Download, true},
        {"commit of a file with an action", eCloudSyncAction_Commit, false, eCloudFileAction_Upload, 0, "noaction",
         eCloudFileAction_Upload, eCloudFileAction_NoAction, false},
        {"commit of a file without one", eCloudSyncAction_Commit, false, 0, eCloudFileAction_Upload, "download",
         eCloudFileAction_Download, eCloudFileAction_NoAction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        CloudLocation location = MakeLocation("saves", eCloudLocation_UserDataSync, c.mSyncAction);
        // This reference is used again after the document has been read, so the reader must update
        // the existing entry in place. Rebuilding the map would leave the reference dangling.
        CloudFileInfo& file = location.mFiles[String("a.save")];
        file.mFileName = "a.save";
        file.mAction = c.mActionBefore;
        file.mPendingAction = c.mPendingBefore;
        // Even an unknown action or a conflict does not refuse the document; it is settled for
        // that file alone.
        ASSERT_TRUE(NetworkCloudSync::ParseLocationDocument(
            location, String(Answer(FileElement("a.save", c.mAnswered, kDigestA), 1).c_str()), c.mbLocalManifest));
        EXPECT_EQ(c.mAction, file.mAction);
        EXPECT_EQ(c.mPending, file.mPendingAction);
        EXPECT_EQ(c.mbTransfers, (location.mFlags & CloudLocation::kTransfersNeeded) != 0);
        // Digest, address and size are taken over whatever the action was, also where the action
        // itself was not applied.
        EXPECT_EQ(String(kDigestA), file.mServerHash);
        EXPECT_EQ(String("https://cloud.test/a.save"), file.mDownloadURL);
        EXPECT_EQ(3, file.mServerSize);
    }
}

// Names and digests the service sends must be plain names and digests:
// a bad name makes no record, a bad digest fails its file, "unknown" reads
// as no digest.
TEST(CloudLocationDocument, ServiceNamesStayInsideTheLocation) {
    struct Case {
        const char* mLabel;
        std::string mName;
        // The digest with a path is 6 + 26 = 32 characters long, the right length, so the
        // characters have to be checked as well. Upper-case digits are refused too.
        std::string mServerHash;
        bool mbRecorded;
        int32_t mPending;
        const char* mStoredHash;
    } const cases[] = {
        {"plain", "a.save", kDigestA, true, eCloudFileAction_Download, kDigestA},
        {"unknown digest", "a.save", "unknown", true, eCloudFileAction_Download, ""},
        {"no digest", "a.save", "", true, eCloudFileAction_Download, ""},
        {"upper-case digest", "a.save", "0123456789ABCDEF0123456789ABCDEF", true, eCloudFileAction_Error, ""},
        {"digest with a path", "a.save", "../../0123456789abcdef0123456789", true, eCloudFileAction_Error, ""},
        {"short digest", "a.save", "0123", true, eCloudFileAction_Error, ""},
        {"parent folder", "../a.save", kDigestA, false, 0, ""},
        {"subfolder", "sub/a.save", kDigestA, false, 0, ""},
        {"backslash", "sub\\\\a.save", kDigestA, false, 0, ""},
        {"drive", "c:a.save", kDigestA, false, 0, ""},
        {"dots only", "..", kDigestA, false, 0, ""},
        {"control character", "a\\u0001.save", kDigestA, false, 0, ""},
        {"outside the registered patterns", "a.txt", kDigestA, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        CloudLocation location = MakeLocation("saves", eCloudLocation_UserDataSync, eCloudSyncAction_Sync);
        // Needed for the last row: a.txt is a plain name and is left out because it does not match
        // this pattern.
        location.mNamePatterns.insert(String("*.save"));
        // Succeeds in every row: a bad name or digest costs the one file, not the whole answer.
        ASSERT_TRUE(NetworkCloudSync::ParseLocationDocument(
            location, String(Answer(FileElement(c.mName, "download", c.mServerHash), 1).c_str()), false));
        // Stops the row on a mismatch, since the code below takes the first file without looking.
        ASSERT_EQ(c.mbRecorded ? 1u : 0u, location.mFiles.size());
        if (!c.mbRecorded)
            continue;
        const CloudFileInfo& file = location.mFiles.begin()->second;
        EXPECT_EQ(c.mPending, file.mPendingAction);
        EXPECT_EQ(String(c.mStoredHash), file.mServerHash);
        // A file whose digest was refused gets no address either, so there is nothing to start a
        // download from.
        EXPECT_EQ(c.mPending == eCloudFileAction_Error, file.mDownloadURL.empty());
    }
}

// The document the service reads: members in their fixed order, no
// spaces, the state's member without a value while no state is known.
TEST(CloudLocationDocument, WrittenInItsFixedOrderWithoutSpaces) {
    CloudLocation location = MakeLocation("saves", eCloudLocation_UserDataSync);
    // The first file has nearly all written members set; the second keeps its defaults, to show
    // how unset ones are written: empty texts, zeros and a null state.
    CloudFileInfo& a = location.mFiles[String("a.save")];
    a.mFileName = "a.save";
    a.mHash = kDigestA;
    a.mPrevHash = kDigestB;
    a.mServerHash = kDigestB;
    a.mSize = 12;
    a.mState = eCloudFileState_Changed;
    a.mAction = eCloudFileAction_Upload;
    CloudFileInfo& b = location.mFiles[String("b.save")];
    b.mFileName = "b.save";
    b.mAction = eCloudFileAction_DeleteOnServer;
    // Compared as one text, so a changed order, an added space or a new member fails. The files
    // follow the order of their names, and numfiles is 2 because two are listed.
    const std::string expected =
        "{\"type\":\"userdatasync\",\"location\":\"saves\",\"status\":\"success\",\"numfiles\":2,\"conflicts\":0,"
        "\"errors\":0,\"files\":["
        "{\"action\":\"upload\",\"filename\":\"a.save\",\"hash\":\"0123456789abcdef0123456789abcdef\",\"size\":12,"
        "\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"fedcba9876543210fedcba9876543210\","
        "\"serverhash\":\"fedcba9876543210fedcba9876543210\",\"state\":\"changed\"},"
        "{\"action\":\"delete_on_server\",\"filename\":\"b.save\",\"hash\":\"\",\"size\":0,\"filetime\":0,"
        "\"prevfiletime\":0,\"prevhash\":\"\",\"serverhash\":\"\",\"state\":null}]}";
    EXPECT_EQ(expected, NetworkCloudSync::WriteLocationDocument(location).ToStdString());
}

TEST(CloudLocationDocument, NamesOfTheValues) {
    struct Case {
        int32_t mType;
        const char* mName;
    } const types[] = {{1, "userdatasync"}, {2, "userdatastore"}, {3, "contentpatch"}, {4, "contentdlc"},
                       {5, "toolsync"}};
    // Checked in both directions, so that a type written into a document is read back as the same
    // type.
    for (const Case& c : types) {
        EXPECT_STREQ(c.mName, NetworkCloudSync::GetTypeName(c.mType));
        EXPECT_EQ(c.mType, NetworkCloudSync::ParseTypeName(String(c.mName)));
    }
    // An empty name gives 0, the number that none of the five named types uses.
    EXPECT_EQ(0, NetworkCloudSync::ParseTypeName(String("")));
    EXPECT_EQ(eCloudFileAction_DeleteOnServer, NetworkCloudSync::ParseFileActionName(String("delete_on_server")));
    EXPECT_EQ(eCloudFileAction_Error, NetworkCloudSync::ParseFileActionName(String("error")));
    // Action names are compared with their case: "Upload" is not "upload" and reads as invalid.
    EXPECT_EQ(eCloudFileAction_Invalid, NetworkCloudSync::ParseFileActionName(String("Upload")));
    EXPECT_STREQ("Commit", NetworkCloudSync::GetSyncActionName(eCloudSyncAction_Commit));
    // The unknown state has an empty name here, not a null pointer, while the document writer puts
    // null for it.
    EXPECT_STREQ("", NetworkCloudSync::GetFileStateName(eCloudFileState_Unknown));
}

// ---- Locations over a save folder ----------------------------------------------

class CloudSyncLocations : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test in the same process may have left in the shared registries
        // before anything new is built on them.
        Reset();
        mRoot = mTemp.Create("cloud_locations");
        ASSERT_FALSE(mRoot.empty());
        // The subfolder in which fetched files and deletion markers lie. Write does not create
        // folders, so it has to exist before a test puts something there.
        std::filesystem::create_directories(mRoot + "Net");
        // Has to come before Start: locations loaded from manifests hand their views to the framer
        // during the start.
        ResourceFramer::Initialize();
    }
    // Goes backwards through the set-up: the cloud sync first, then the file manager and the
    // framer, then the registries. The folder is removed last, when the objects over it have been
    // shut down.
    void TearDown() override {
        NetworkCloudSync::Shutdown();
        NetworkCloudSyncFileManager::Shutdown();
        ResourceFramer::Shutdown();
        Reset();
        mTemp.Remove();
    }
    // These registries belong to the process and not to a test. Without this, locations and
    // directories over a removed folder would be visible to the next test.
    static void Reset() {
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
    }

    // The manifests in the folder have been read and their local changes applied by the time this
    // returns, so a test that needs a manifest must write it first.
    NetworkCloudSync& Start() {
        NetworkCloudSync::Initialize();
        NetworkCloudSync::Get()->MountCloudRootsAt(String(mRoot.c_str()));
        return *NetworkCloudSync::Get();
    }
    // Stands for a new run of the program over the same folder: all but the files is torn down.
    // References and pointers to locations taken before the call are invalid afterwards and must
    // be looked up again.
    void Restart() {
        NetworkCloudSync::Shutdown();
        NetworkCloudSyncFileManager::Shutdown();
        ResourceFramer::Shutdown();
        Reset();
        ResourceFramer::Initialize();
        Start();
    }
    void Write(const std::string& relative, const std::string& bytes) const {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the refresh below. An existing file is replaced.
        std::ofstream(mRoot + relative, std::ios::binary) << bytes;
        // Directories opened earlier would otherwise not know of a file that was written behind
        // their backs.
        ResourceDirectory::RefreshAll();
    }
    // Asks the disk itself, past the view, so tests can tell a hidden file from a deleted one.
    bool Exists(const std::string& relative) const { return std::filesystem::exists(mRoot + relative); }
    // A missing file reads as an empty text; where that difference matters, Exists has to be asked
    // too.
    std::string Read(const std::string& relative) const {
        std::ifstream in(mRoot + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static Set<String, String::LessThan> Patterns(std::initializer_list<const char*> patterns) {
        Set<String, String::LessThan> out;
        for (const char* pattern : patterns)
            out.insert(String(pattern));
        return out;
    }

    TempFolder mTemp;
    // Must end in a separator, because file names are appended to it directly.
    std::string mRoot;
};

// Both cloud roots are data-only, and so is anything opened over a view.
TEST_F(CloudSyncLocations, CloudFoldersNeverSupplyCode) {
    NetworkCloudSync& sync = Start();
    for (const char* name : {NetworkCloudSync::kCloudUserName, NetworkCloudSync::kCloudUserSpaceName}) {
        const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(Symbol(name));
        ASSERT_TRUE(root) << name;
        EXPECT_TRUE(root->IsDataOnly()) << name;
    }
    // Two types of location are used, to see that the rule does not hang on one of them.
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({})));
    ASSERT_TRUE(sync.RegisterLocation(String("patch"), eCloudLocation_ContentPatch, Patterns({})));
    for (const char* name : {"saves", "patch"}) {
        // Opened by hand over the location's view, under a name of its own, because the rule has
        // to carry over to a concrete location that is made from the view.
        Ptr<ResourceConcreteLocation> over;
        ResourceConcreteLocation_Directory::CreateForDirectory(over, Symbol((std::string("<View ") + name + ">/").c_str()),
                                                               Ptr<ResourceDirectory>(sync.FindLocation(String(name))->mpView));
        ASSERT_TRUE(over) << name;
        EXPECT_TRUE(over->IsDataOnly()) << name;
    }
}

// A description script inside a cloud location is listed by its view but
// never run when the framer assembles the resources.
TEST_F(CloudSyncLocations, ScriptsInACloudLocationNeverRun) {
    // The script's one effect is to create this file, so its absence shows that the script did not
    // run.
    const std::string marker = mRoot + "ran.txt";
    Write("_res_cloud.lua", "local f = io.open(\"" + marker + "\", \"w\") f:write(\"ran\") f:close()\n");
    NetworkCloudSync& sync = Start();
    // The pattern has to match the script. If the location did not list it, the framer would have
    // nothing to leave alone.
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({"_res*"})));
    CloudLocation& location = *sync.FindLocation(String("saves"));
    // Confirms that the view does show the script, so the missing marker at the end cannot be due
    // to a hidden file.
    ASSERT_TRUE(location.mpView->HasFile(Symbol("_res_cloud.lua"), 0));
    ASSERT_TRUE(sync.RegisterDirectory(location));
    // The view really is waiting at the framer; without this the call below might have passed it
    // by and the test would prove nothing.
    EXPECT_EQ(1u, ResourceFramer::Get()->GetPendingDirectoryCount());
    ResourceFramer::Get()->AssembleResources();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Registering lists the matching files of the save folder; a confirmed
// digest of "unknown" starts empty; a root that is missing fails.
TEST_F(CloudSyncLocations, RegisteringListsTheMatchingFiles) {
    // Three bytes, an empty file and one that does not match the pattern: the empty one must be
    // listed as well, the last one not.
    Write("one.save", "abc");
    Write("two.save", "");
    Write("prefs.txt", "x");
    NetworkCloudSync& sync = Start();
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({"*.save"})));
    CloudLocation* const location = sync.FindLocation(String("saves"));
    ASSERT_NE(nullptr, location);
    ASSERT_EQ(2u, location->mFiles.size());
    EXPECT_TRUE(location->mFiles.count(String("one.save")));
    EXPECT_TRUE(location->mFiles.count(String("two.save")));
    EXPECT_EQ(Symbol(NetworkCloudSync::kCloudUserName), location->mConcreteLocationName);

    location->mFiles[String("one.save")].mPrevHash = "unknown";
    // Registering the same name again works on the same location: the pointer taken above stays in
    // use. Only the "unknown" digest is cleared, since it stands for no digest.
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({"*.save"})));
    EXPECT_TRUE(location->mFiles[String("one.save")].mPrevHash.empty());

    // The sizes of the listed files together, 3 + 0; prefs.txt does not count. A location that
    // does not exist has size 0.
    EXPECT_EQ(3, sync.GetLocalSize(String("saves")));
    EXPECT_EQ(0, sync.GetLocalSize(String("nothing")));

    // The refused registrations must leave no half-made location behind, which the lookups after
    // them check.
    EXPECT_FALSE(sync.RegisterLocation(String("tools"), eCloudLocation_ToolSync, Patterns({})));
    EXPECT_FALSE(sync.HasLocation(String("tools")));
    // The location's name is also the name of its manifest file, so a name that leads out of the
    // folder is refused like a file name would be.
    EXPECT_FALSE(sync.RegisterLocation(String("../saves"), eCloudLocation_UserDataSync, Patterns({})));
    EXPECT_FALSE(sync.RegisterLocation(String("odd"), 9, Patterns({})));
    EXPECT_FALSE(sync.HasLocation(String("odd")));
}

// A manifest written with an empty file that exists reads back at the
// next start: the count is of the files listed.
TEST_F(CloudSyncLocations, AManifestWithAnEmptyFileReadsBack) {
    Write("one.save", "abc");
    Write("empty.save", "");
    NetworkCloudSync& sync = Start();
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({"*.save"})));
    CloudLocation& location = *sync.FindLocation(String("saves"));
    // A record without a file on disk. It stays in the manifest, unlike the empty file that does
    // exist.
    CloudFileInfo& gone = location.mFiles[String("gone.save")];
    gone.mFileName = "gone.save";
    ASSERT_TRUE(sync.RefreshLocalState(location, false));
    // Puts the records into the state that follows a finished sync: nothing left to do, and the
    // service holding the same digest as the folder.
    for (auto& [name, file] : location.mFiles) {
        file.mAction = eCloudFileAction_NoAction;
        file.mServerHash = file.mHash;
    }
    ASSERT_TRUE(NetworkCloudSync::SaveManifestText(location, NetworkCloudSync::WriteLocationDocument(location)));
    const std::string manifest = Read("saves.mft");
    // Three records, of which the empty file is left out, so the count must be 2. Had it said 3,
    // the reader would refuse the manifest at the next start, because the count and the list would
    // differ.
    EXPECT_NE(std::string::npos, manifest.find("\"numfiles\":2,"));
    EXPECT_EQ(std::string::npos, manifest.find("empty.save"));
    EXPECT_NE(std::string::npos, manifest.find("gone.save"));

    Restart();
    // Looked up afresh, since the restart has destroyed the location used above.
    CloudLocation* const loaded = NetworkCloudSync::Get()->FindLocation(String("saves"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(eCloudLocation_UserDataSync, loaded->mType);
    ASSERT_EQ(2u, loaded->mFiles.size());
    // The digest that both sides agreed on before the restart comes back as the previous one,
    // against which later changes can be told.
    EXPECT_EQ(String(kDigestOfAbc), loaded->mFiles[String("one.save")].mPrevHash);
    EXPECT_EQ(eCloudSyncAction_None, loaded->mSyncAction);
    // Its view went to the framer.
    EXPECT_TRUE(loaded->mbRegistered);
    // The framer was made anew by the restart, so this one directory comes from loading the
    // manifest.
    EXPECT_EQ(1u, ResourceFramer::Get()->GetPendingDirectoryCount());
}

// Manifests that cannot be taken make no location; an empty one goes.
TEST_F(CloudSyncLocations, BadManifestsMakeNoLocation) {
    // Counts two files and lists one, so it is refused whole.
    Write("short.mft", "{\"type\":\"userdatasync\",\"location\":\"short\",\"status\":\"success\",\"numfiles\":2,"
                       "\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"a.save\",\"action\":\"noaction\"}]}");
    // Speaks of a location other than the one its file name stands for.
    Write("named.mft", "{\"type\":\"userdatasync\",\"location\":\"other\",\"status\":\"success\",\"numfiles\":0,"
                       "\"conflicts\":0,\"errors\":0}");
    Write("empty.mft", "");
    Write("good.mft", "{\"type\":\"userdatastore\",\"location\":\"good\",\"status\":\"success\",\"numfiles\":0,"
                      "\"conflicts\":0,\"errors\":0}");
    // The start reads the manifests written above; the refused ones must not keep the good one
    // from loading.
    NetworkCloudSync& sync = Start();
    EXPECT_FALSE(sync.HasLocation(String("short")));
    EXPECT_FALSE(sync.HasLocation(String("named")));
    EXPECT_FALSE(sync.HasLocation(String("empty")));
    EXPECT_FALSE(Exists("empty.mft"));
    // A refused manifest with content stays on disk; the empty one is deleted.
    EXPECT_TRUE(Exists("short.mft"));
    ASSERT_TRUE(sync.HasLocation(String("good")));
    // The type comes from the manifest, as nothing has registered this location in the present
    // run.
    EXPECT_EQ(eCloudLocation_UserDataStore, sync.FindLocation(String("good"))->mType);

    // Erasing removes the location and its manifest together. With the file left behind, the
    // location would return at the next start.
    EXPECT_TRUE(sync.EraseLocation(String("good")));
    EXPECT_FALSE(sync.HasLocation(String("good")));
    EXPECT_FALSE(Exists("good.mft"));
    // Erasing a location that does not exist counts as done.
    EXPECT_TRUE(sync.EraseLocation(String("never")));
}

// The local changes a loaded manifest still records: a download replaces
// the local file only when its bytes match the digest, a deletion happens
// only where its marker exists, and every marker goes.
TEST_F(CloudSyncLocations, LocalChangesMoveCheckedDownloadsAndMarkedDeletes) {
    // The old contents differ from the fetched ones, so a replaced file can be told from one that
    // was left.
    Write("fetched.save", "old");
    Write("forged.save", "old");
    Write("dropped.save", "x");
    Write("kept.save", "x");
    // A fetched file waits in the subfolder under its digest, an underscore and its name. Here the
    // digest is that of the bytes "abc", so the file may be moved into place.
    Write(std::string("Net/") + kDigestOfAbc + "_fetched.save", "abc");
    // The same bytes under a digest that is not theirs. The manifest names that digest too, so
    // only computing it from the bytes shows the mismatch.
    Write(std::string("Net/") + kDigestA + "_forged.save", "abc");
    // The marker says that the deletion of dropped.save had begun. kept.save gets none, which is
    // the one difference between the two.
    Write("Net/CLOUDSYNC_DELETING_dropped.save", "");
    const std::string files =
        FileElement("fetched.save", "download", kDigestOfAbc) + "," + FileElement("forged.save", "download", kDigestA) +
        "," + FileElement("dropped.save", "delete") + "," + FileElement("kept.save", "delete");
    // A saved manifest has the same form as the service's answer, so the same helper can build it.
    std::string manifest = Answer(files, 4, "saves");
    Write("saves.mft", manifest);
    // The changes are applied during the start, so everything above has to be on disk by now.
    Start();
    EXPECT_EQ("abc", Read("fetched.save"));
    EXPECT_EQ("old", Read("forged.save"));
    EXPECT_FALSE(Exists(std::string("Net/") + kDigestOfAbc + "_fetched.save"));
    // The download that did not match is removed as well and is not tried again from disk.
    EXPECT_FALSE(Exists(std::string("Net/") + kDigestA + "_forged.save"));
    EXPECT_FALSE(Exists("dropped.save"));
    // The manifest asks for this deletion too, but without a marker the file stays.
    EXPECT_TRUE(Exists("kept.save"));
    EXPECT_FALSE(Exists("Net/CLOUDSYNC_DELETING_dropped.save"));
}

// ---- The view --------------------------------------------------------------------

// Only files the location lists, that lie in the folder and are not
// pending deletion exist in the view; nothing is ever written through it.
TEST_F(CloudSyncLocations, TheViewShowsListedPresentFilesOnly) {
    Write("present.save", "abc");
    Write("deleting.save", "abc");
    Write("unlisted.save", "abc");
    NetworkCloudSync& sync = Start();
    // The patterns are exact names, so unlisted.save lies in the folder without a record.
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({"present.save",
                                                                                              "deleting.save"})));
    CloudLocation& location = *sync.FindLocation(String("saves"));
    // The file is still on disk; its pending deletion alone has to hide it.
    location.mFiles[String("deleting.save")].mPendingAction = eCloudFileAction_Delete;
    // The opposite case: a record with no file behind it.
    location.mFiles[String("missing.save")].mFileName = "missing.save";
    const Ptr<ResourceDirectory_CloudSync> view = location.mpView;
    ASSERT_TRUE(view);
    // The view's path is the folder's path plus the manifest's name taken as a folder, so it
    // differs from that of the directory it reads from.
    EXPECT_EQ(view->GetInner()->GetPath() + "saves.mft/", view->GetPath());

    // One answer is expected from all the queries: a name is either shown by all of them or by
    // none. The upper-case row finds the file as well, and its name comes back in the spelling of
    // the record.
    struct Case {
        const char* mName;
        bool mbShown;
    } const cases[] = {
        {"present.save", true},  {"PRESENT.SAVE", true},   {"missing.save", false},
        {"unlisted.save", false}, {"deleting.save", false}, {"saves.mft", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const Symbol name(c.mName);
        EXPECT_EQ(c.mbShown, view->HasFile(name, 0));
        EXPECT_EQ(c.mbShown ? kResourceStateReadable : 0u, view->GetFileState(name));
        ConcreteResourceInfo info;
        EXPECT_EQ(c.mbShown, view->GetFileInfo(name, &info));
        String spelled;
        view->GetFileName(spelled, name);
        EXPECT_EQ(c.mbShown ? String("present.save") : String(), spelled);
        Ptr<DataStream> stream;
        view->OpenFileStream(stream, name, kResourceOpenRead, 0);
        EXPECT_EQ(c.mbShown, bool(stream));
        // The same variable may still hold the stream opened above, so a refused open must also
        // empty it; leaving it alone would fail the next check.
        view->OpenFileStream(stream, name, kResourceOpenRead | kResourceOpenWrite, 0);
        EXPECT_FALSE(stream);
        // Read access does not help when the request may create a file.
        view->OpenFileStream(stream, name, kResourceOpenRead, kResourceCreateNew);
        EXPECT_FALSE(stream);
        // Refused for shown and hidden names alike. The files are checked on disk further down,
        // because a false result alone would not prove that nothing happened.
        EXPECT_FALSE(view->RemoveFile(name));
        EXPECT_FALSE(view->RenameFile(name, String("moved.save")));
        EXPECT_FALSE(view->SetFileState(name, kResourceStateReadable | kResourceStateWritable));
    }
    ResourceNameSet names;
    EXPECT_TRUE(view->ListFiles(names, nullptr));
    // Listing goes by the records: missing.save appears although HasFile denies it, while the file
    // pending deletion is left out. Code that walks this list must be ready for a name that does
    // not open.
    EXPECT_EQ((ResourceNameSet{String("missing.save"), String("present.save")}), names);
    names.clear();
    // The question mark stands for the r and the star for the extension, so missing.save drops out
    // and one name is left.
    const String mask("p?esent.*");
    EXPECT_TRUE(view->ListFiles(names, &mask));
    EXPECT_EQ(1u, names.size());
    Ptr<DataStream> created;
    view->CreateFileStream(created, String("new.save"), kResourceOpenWrite);
    EXPECT_FALSE(created);
    EXPECT_FALSE(view->CopyFileTo(Symbol("present.save"), String("copy.save"), true));
    EXPECT_FALSE(view->DeleteAllFiles());
    // Looks at the disk after all the refused calls: the original is still there, and neither the
    // copy nor the new file was made.
    EXPECT_TRUE(Exists("present.save"));
    EXPECT_FALSE(Exists("copy.save"));
    EXPECT_FALSE(Exists("new.save"));

    // Dropped from its folder, the view is empty; so once its location goes.
    view->DetachInner();
    // Emptied first, so that names from the last listing cannot be mistaken for an answer of the
    // detached view.
    names.clear();
    EXPECT_FALSE(view->ListFiles(names, nullptr));
    EXPECT_FALSE(view->HasFile(Symbol("present.save"), 0));
    // Registering again connects the same view object to its folder, so holders of the old pointer
    // see the files once more.
    ASSERT_TRUE(sync.RegisterLocation(String("saves"), eCloudLocation_UserDataSync, Patterns({"present.save"})));
    EXPECT_TRUE(view->HasFile(Symbol("present.save"), 0));
    // The pointer held here keeps the view alive after its location is gone. It must then answer
    // as empty and not reach for the erased location.
    EXPECT_TRUE(sync.EraseLocation(String("saves")));
    EXPECT_FALSE(view->HasFile(Symbol("present.save"), 0));
}

} // namespace

#include "../fuzz/CloudLocationFuzzInputs.h"
#include "../fuzz/FuzzReplay.h"

namespace {

// The fuzzer's seeds and saved inputs keep the reader's rules.
TEST(CloudLocationDocument, SeedsAndSavedFuzzInputsKeepTheReadersRules) {
    // Runs the fuzzer's own input function over its seeds and the stored inputs, so that an input
    // found once is checked with the ordinary tests, without a fuzzer.
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"cloud_location", &CloudLocationFuzz::MakeSeeds, &CloudLocationFuzz::ReadDocumentInput});
}

} // namespace
