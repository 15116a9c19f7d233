// The player's identity file and its upload, against the web stand-in: what
// a load writes and keeps, the credential calls, the token document, the
// body Python reads back, where the password and token may go, and the
// password sealed at rest.

#include "UserFolderWebFixture.h"

#include "../handles/HandleTestSupport.h"
#include "../support/CommandOutput.h"
#include "../support/ConsoleCapture.h"
#include "../support/ScopedEnvironment.h"
#include "../support/WaitUntil.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/QBPlatform.h"

#include "Platform/win32/KeyStore.h"
#include "Platform/win32/ProtectedData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace HandleTest;
using Data = WebCredentialData;
using CredentialMap = Map<String, PropertySet, std::less<String>>;

// Each service answers its "auth" path; "K_" names the documents.
const char* const kRoutes = R"({"routes": {
    "/cohort/1/auth/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_token\":{\"account\":\"tok-S3cret-answer\",\"customercohort\":\"blue\"},\"K_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}"},
    "/nocohort/1/auth/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_token\":{\"account\":\"tok-2\"},\"K_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}"},
    "/numbercohort/1/auth/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_token\":{\"account\":\"tok-3\",\"customercohort\":7},\"K_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}"},
    "/noaccount/1/auth/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_token\":{\"customercohort\":\"red\"},\"K_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}"},
    "/arraytoken/1/auth/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_token\":[\"tok-4\"],\"K_manifest\":{\"doclist\":[{\"doc\":\"token\",\"status\":\"success\"}]}}"},
    "/notoken/1/auth/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_manifest\":{\"doclist\":[]}}"},
    "/broken/1/auth/": {"body": "not a document"},
    "/refused/1/auth/": {"status": 403, "body": "refused"}
}})";

// Several tests search files, bodies and console text for this as raw bytes, so it has to be a
// string that would not turn up there by chance.
const char* const kPassword = "pw-S3cret-launch";
// Must stay equal to the "account" member of the "/cohort" answer in kRoutes; the two are separate
// copies, and the header checks compare against this one.
const char* const kAnswerToken = "tok-S3cret-answer";

// A platform with fixed answers; the launcher's values are the test's.
class TestPlatform final : public QBPlatform {
public:
    // The computer name is read at the time of the call, so a test that wants another name sets
    // mComputerName before it calls Load.
    void GetDeviceInfo(PlatformDeviceInfo& info) override {
        info.mDeviceType = "PC";
        info.mDeviceModel = "PC";
        info.mDeviceName = mComputerName.c_str();
    }
    void GetMachineID(String& out) override { out = "machine-7"; }
    void GetUserID(String& out) override { out = "user-9"; }
    void GetAppVersion(String& out) override { out = "1.2.3"; }
    void GetCPUDescription(String& out) override { out = "cpu"; }
    void GetGPUDescription(String& out) override { out = "gpu"; }
    void GetOSDescription(String& out) override { out = "os"; }
    void GetRegion(String& out) override { out = "244"; }
    void GetSystemLanguageName(String& out) override { out = "english"; }
    // Answers just "login" and "pwd" of the launcher's section. An empty member counts as a value
    // the launcher did not give: the call returns false and leaves the output untouched, as it
    // does for an unknown key or section.
    bool GetGlobalData(const String& section, const String& key, String& out) override {
        if (section != WebCredentials::kLauncherSection)
            return false;
        const std::string* value = key == "login" ? &mLogin : key == "pwd" ? &mPassword : nullptr;
        if (!value || value->empty())
            return false;
        out = value->c_str();
        return true;
    }
    std::string mComputerName = "desk";
    std::string mLogin;
    std::string mPassword;
};

// What one upload reported.
struct Outcome {
    // Guards the names, the error and the call count while Record fills them. Tests read them
    // without the lock once mbDone is true.
    std::mutex mLock;
    // Set last, after the lock is released, so a thread that sees true also sees the finished
    // names, error and count.
    std::atomic<bool> mbDone{false};
    std::vector<std::string> mNames;
    std::string mError;
    int mCalls = 0;

    // Has the shape of the upload callback; the user pointer must be an Outcome that outlives the
    // upload. A second call would replace the names and error but raise mCalls to 2, which is how
    // a test can tell a repeated completion from a single one.
    static void Record(const WebCredentialNames& names, const String& error, void* user) {
        Outcome* const self = static_cast<Outcome*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mLock);
            self->mNames.clear();
            for (const String& name : names)
                self->mNames.emplace_back(name.c_str());
            self->mError = error.c_str();
            ++self->mCalls;
        }
        self->mbDone = true;
    }
};

// Takes the length from the string itself, so a zero byte inside the text would be kept and show
// up in a comparison.
std::string Text(const String& text) { return std::string(text.c_str(), text.size()); }

class WebCredentialsTest : public UserFolderWebTest<TestPlatform> {
protected:
    WebCredentialsTest() : UserFolderWebTest(WebCredentials::kUserFolder) {}

    static void SetUpTestSuite() {
        ConsoleBase::Initialize();
        ASSERT_NO_FATAL_FAILURE(StartWeb("web_credentials_web", "web", kRoutes));
        std::string error;
        ASSERT_TRUE(PlainWeb().Start(Folder().Path(), "plain", kRoutes, WebFake::Identity::ePlain, error)) << error;
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        PlainWeb().Stop();
        StopWeb();
        ConsoleBase::Shutdown();
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderWebTest::SetUp());
        Web().ClearLog();
        PlainWeb().ClearLog();
        EventLogger::Initialize();
        EventLogSet::Initialize();
        EventLogSet::Get()->Clear();
        Http::Initialize();
        WebCredentials::Initialize();
    }

    // Not a plain mirror of SetUp: Http is shut down before WebCredentials although it was also
    // initialized before it, since uploads run over Http. The event log and the fixture's folders
    // go after both.
    void TearDown() override {
        Http::Shutdown();
        WebCredentials::Shutdown();
        EventLogSet::Shutdown();
        EventLogger::Shutdown();
        UserFolderWebTest::TearDown();
    }

    // Another port, without TLS.
    static WebFake& PlainWeb() {
        static WebFake web;
        return web;
    }
    // Sets the base address in the preferences; the upload appends the rest of the path. With
    // "/notoken" the service receives a POST for "/notoken/1/auth/", which is why the keys in
    // kRoutes have that form.
    static void SetService(const WebFake& web, const char* path) {
        GetPreferences()->SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(web.Url(path).c_str()));
    }

    std::string FilePath() const { return UserPath() + WebCredentials::kFileName; }

    // A new engine run: the file is read again from the disk.
    void Restart() {
        // WebCredentials lets go of the file's set first, so that its cached record is
        // unreferenced and can be dropped; with the record still cached, a later read could be
        // answered from memory and the test would prove nothing about the disk. Pointers taken
        // from GetPropertySet before this call should not be used after it.
        WebCredentials::Shutdown();
        DropUnreferencedRecords();
        WebCredentials::Initialize();
    }

    // Returns a copy, empty when there is no set or no such key. To change the stored identifiers,
    // a test has to write the copy back and save.
    static Data Identifiers() {
        Data ids;
        if (PropertySet* const set = WebCredentials::GetPropertySet())
            set->GetKeyValue(Symbol(WebCredentials::kMachineIdentifiersKey), ids, 0);
        return ids;
    }
    // An absent key and an empty map both come back as an empty map; HasCredentialsKey tells the
    // two apart.
    static CredentialMap Credentials() {
        CredentialMap credentials;
        if (PropertySet* const set = WebCredentials::GetPropertySet())
            set->GetKeyValue(Symbol(WebCredentials::kCredentialsKey), credentials, 0);
        return credentials;
    }
    static bool HasCredentialsKey() {
        PropertySet* const set = WebCredentials::GetPropertySet();
        return set && set->ExistKey(Symbol(WebCredentials::kCredentialsKey), false);
    }
    // Drops the error text, so an absent account looks like one without data: an empty map.
    static Data AccountData() {
        Data data;
        String error;
        WebCredentials::GetCredential(String(WebCredentials::kAccountName), data, error);
        return data;
    }
    // The token and cohort headers the next request would carry; "-" for none.
    static std::pair<std::string, std::string> TokenHeaders() {
        // Asks for the headers the way a request would get them, instead of looking at stored
        // values. The "-" keeps a header that is not there distinct from one that is there with an
        // empty value.
        WebHeaderMap headers;
        WebHeaders::AddStandardHeaders(headers);
        const auto value = [&](const char* name) {
            const auto found = headers.find(String(name));
            return found == headers.end() ? std::string("-") : Text(found->second);
        };
        return {value(WebService::kHeaderToken), value(WebService::kHeaderCustomerCohort)};
    }
    // Waits twice: for the callback, then for the in-flight count to reach zero. The callback can
    // come before the request is fully finished, and a test that goes on at once could clear a log
    // or start the next case while it is still winding up.
    static void UploadAndWait(Outcome& outcome) {
        WebCredentials::Upload(&Outcome::Record, &outcome);
        ASSERT_TRUE(WaitUntil([&] { return outcome.mbDone.load(); }));
        ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
    }
    // Keeps the nine permission bits, so 0600 means that the owner alone may read and write. On
    // failure it returns a value with bits outside that mask, which no real mode can equal.
    static uint32_t FileMode(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? uint32_t(info.st_mode & 0777) : 0xFFFFFFFFu;
    }
    // Returns the inode number, or 0 if the file cannot be examined. Writing in place keeps the
    // inode, while putting a new file under the old name changes it, so comparing two readings
    // tells whether a save took place.
    static uint64_t FileNode(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? uint64_t(info.st_ino) : 0;
    }
    // The directory order is unspecified, so tests compare this with a list of one name, where
    // order cannot matter.
    std::vector<std::string> UserFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(UserPath()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Returns the bytes exactly as stored, or an empty string when the file cannot be opened. A
    // search that expects to find nothing should therefore be paired with one that expects a
    // match.
    std::string ReadUserFile(const std::string& name) const {
        std::ifstream file(UserPath() + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    void WriteUserFile(const std::string& name, const std::string& bytes) {
        {
            std::ofstream file(UserPath() + name, std::ios::binary | std::ios::trunc);
            file << bytes;
        }
        // Comes after the inner block has closed the stream, so the directory is looked at again
        // when the bytes are already on disk.
        ResourceDirectory::RefreshAll();
    }
};

// A first load writes the file, owner-only, with every identifier in order
// and an empty credentials map; it reads back the same in the next run.
TEST_F(WebCredentialsTest, FirstLoadWritesTheIdentifiersOnly) {
    WebCredentials::Load();
    // Comparing the whole listing also shows that saving leaves no temporary file behind.
    EXPECT_EQ(std::vector<std::string>{WebCredentials::kFileName}, UserFiles());
    EXPECT_EQ(0600u, FileMode(FilePath()));
    Restart();
    // Listed in the order the map iterates, by name. Comparing vectors catches a wrong value, a
    // wrong order, a lost identifier and an extra one at once. Apart from the build and the two
    // flags, the filled values come from TestPlatform, for example region "244".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"age_restricted", "false"}, {"app_version", "1.2.3"},  {"build_branch", "2015_12_Gallowmarsh"},
        {"build_number", EngineProcess::GetBuildIdentifier()},  {"cpu_info", "cpu"},
        {"gpu_info", "gpu"},         {"machine_id", "machine-7"}, {"machine_user", "user-9"},
        {"non_shipping", "false"},   {"notification_id", ""},   {"os_info", "os"},
        {"platform", "PC"},          {"region", "244"},         {"system_language", "english"},
        {"system_model", "PC"},      {"system_name", "desk"},   {"system_type", "PC"},
    };
    std::vector<std::pair<std::string, std::string>> stored;
    for (const auto& entry : Identifiers())
        stored.emplace_back(Text(entry.first), Text(entry.second));
    EXPECT_EQ(expected, stored);
    // The build number above is compared with the very call it comes from, so an empty identifier
    // would match there; the length is checked separately for that reason.
    EXPECT_EQ(40u, std::string(EngineProcess::GetBuildIdentifier()).size());
    // Needed beside the next check, because Credentials() is also empty when the key does not
    // exist.
    EXPECT_TRUE(HasCredentialsKey());
    EXPECT_TRUE(Credentials().empty());
}

// The account from the launcher, and what a later load does with an account
// already in the file.
TEST_F(WebCredentialsTest, LoadAdoptsTheLauncherAccountAndDropsANewOrFailedOne) {
    // The launcher's account is adopted only when login and password are both given and no account
    // is stored. A stored "old" therefore survives the launcher's "bob". A stored account with
    // type "new" or status "error" is removed, and "bob" is not adopted in that same load, so the
    // case ends with no account at all.
    const struct {
        const char* mName;
        const char* mLogin;
        const char* mPassword;
        Data mStored;             // the account's data before the load; empty for none
        bool mbAccountAfter;
        const char* mUsernameAfter;
    } cases[] = {
        {"no launcher values", "", "", {}, false, ""},
        {"login without password", "ann", "", {}, false, ""},
        {"password without login", "", kPassword, {}, false, ""},
        {"launcher login", "ann", kPassword, {}, true, "ann"},
        {"kept account", "bob", kPassword, Data{{"username", "old"}, {"status", "ok"}}, true, "old"},
        {"type new", "bob", kPassword, Data{{"username", "old"}, {"type", "new"}}, false, ""},
        {"status error", "bob", kPassword, Data{{"username", "old"}, {"status", "error"}}, false, ""},
        {"type new wins over status", "bob", kPassword, Data{{"type", "new"}, {"status", "ok"}}, false, ""},
        {"other type", "bob", kPassword, Data{{"username", "old"}, {"type", "returning"}}, true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // The order gives each case a clean start: the file goes, the directory view is refreshed,
        // and Restart drops the set in memory, which would otherwise still hold the previous
        // case's account.
        std::filesystem::remove(FilePath());
        ResourceDirectory::RefreshAll();
        Restart();
        mpPlatform->mLogin = c.mLogin;
        mpPlatform->mPassword = c.mPassword;
        // Has to come before Load, which then meets the account as one already in the file. The
        // false means that no upload is started.
        if (!c.mStored.empty())
            WebCredentials::AddCredential(String(WebCredentials::kAccountName), c.mStored, false, nullptr, nullptr);
        WebCredentials::Load();
        // Makes the checks below read what Load saved, not what it left in memory.
        Restart();
        const CredentialMap credentials = Credentials();
        EXPECT_EQ(c.mbAccountAfter ? 1u : 0u, credentials.size());
        if (!c.mbAccountAfter)
            continue;
        const Data data = AccountData();
        EXPECT_EQ(c.mUsernameAfter, Text(data.at(String("username"))));
        // An adopted account is compared whole: Load adds "encrypted" with the value "true" to the
        // launcher's two values and nothing else. For a stored account the username is enough to
        // show which one survived.
        if (c.mStored.empty()) {
            EXPECT_EQ(Data({{"encrypted", "true"}, {"password", kPassword}, {"username", c.mLogin}}), data);
        }
    }
}

// A second load keeps the launcher's account and the identifiers it does
// not write; a removed "type new" account comes back from the launcher on
// the load after.
TEST_F(WebCredentialsTest, LaterLoadsKeepTheAccountAndForeignIdentifiers) {
    mpPlatform->mLogin = "ann";
    mpPlatform->mPassword = kPassword;
    WebCredentials::Load();
    PropertySet* set = WebCredentials::GetPropertySet();
    ASSERT_NE(nullptr, set);
    // A local copy: the two changes below take effect in the set through SetKeyValue and on disk
    // through Save. "extra" is a name Load does not write and "machine_id" one that it does, so
    // the next load must keep the first and overwrite the second.
    Data ids = Identifiers();
    ids[String("extra")] = "kept";
    ids[String("machine_id")] = "stale";
    set->SetKeyValue(Symbol(WebCredentials::kMachineIdentifiersKey), ids);
    ASSERT_TRUE(WebCredentials::Save());
    // A different login for the second load, so that finding "ann" afterwards proves the stored
    // account was kept and not adopted again.
    mpPlatform->mLogin = "other";
    Restart();
    WebCredentials::Load();
    Restart();
    EXPECT_EQ("ann", Text(AccountData().at(String("username"))));
    EXPECT_EQ("kept", Text(Identifiers().at(String("extra"))));
    EXPECT_EQ("machine-7", Text(Identifiers().at(String("machine_id"))));
    // The 17 identifiers Load writes and the one "extra".
    EXPECT_EQ(18u, Identifiers().size());

    WebCredentials::AddCredential(String(WebCredentials::kAccountName), Data{{"type", "new"}}, false, nullptr,
                                  nullptr);
    // The first load just removes the "new" account, although the launcher has values ready; the
    // second finds no account and adopts "other".
    WebCredentials::Load();
    EXPECT_TRUE(Credentials().empty());
    WebCredentials::Load();
    EXPECT_EQ("other", Text(AccountData().at(String("username"))));
}

// A damaged or empty file is replaced by an empty set; nothing is left
// beside it.
TEST_F(WebCredentialsTest, DamagedFileIsReplacedEmpty) {
    for (const char* bytes : {"not a property set", ""}) {
        SCOPED_TRACE(bytes);
        // Drops the set loaded in the previous round before the bad bytes are written, so that
        // GetPropertySet below has to open the damaged file.
        Restart();
        WriteUserFile(WebCredentials::kFileName, bytes);
        PropertySet* const set = WebCredentials::GetPropertySet();
        ASSERT_NE(nullptr, set);
        // The damaged file yields a usable set without keys, not a null pointer, and the file is
        // already replaced before any Load.
        EXPECT_EQ(0, set->GetNumKeys(false));
        EXPECT_EQ(std::vector<std::string>{WebCredentials::kFileName}, UserFiles());
        EXPECT_EQ(0600u, FileMode(FilePath()));
        WebCredentials::Load();
        Restart();
        // Shows that the replacement is a working file: Load fills it with its full 17 identifiers
        // and they survive a new run.
        EXPECT_EQ(17u, Identifiers().size());
    }
}

// Without "<User>/" there is no file: every call does nothing and an upload
// says so.
TEST_F(WebCredentialsTest, WithoutTheUserFolderNothingHappens) {
    // The fixture's own references to the locations are released before ResetLocations, so that
    // they do not keep a mounted folder alive.
    mUser = nullptr;
    mTempFolder = nullptr;
    mLocation = nullptr;
    ResetLocations();
    EXPECT_EQ(nullptr, WebCredentials::GetPropertySet());
    WebCredentials::Load();
    WebCredentials::AddCredential(String("steam"), Data{{"ticket", "t"}}, false, nullptr, nullptr);
    WebCredentialNames names;
    WebCredentials::GetCredentialList(names);
    EXPECT_TRUE(names.empty());
    Outcome outcome;
    // The callback runs inside the call when there is nothing to send, so mbDone can be checked
    // without waiting. The same holds for the other refusals below.
    WebCredentials::Upload(&Outcome::Record, &outcome);
    EXPECT_TRUE(outcome.mbDone);
    EXPECT_EQ(WebCredentials::kNoCredentialsError, outcome.mError);
    EXPECT_TRUE(outcome.mNames.empty());
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

// Getting, adding and clearing credentials; a clear that removes nothing
// leaves the file as it was (the same file, not a rewritten one).
TEST_F(WebCredentialsTest, CredentialCalls) {
    WebCredentials::Load();
    WebCredentials::AddCredential(String("steam"), Data{{"ticket", "t1"}, {"id", "5"}}, false, nullptr, nullptr);
    WebCredentials::AddCredential(String("empty"), Data{}, false, nullptr, nullptr);
    // Adding empty data to a credential that exists changes nothing: the table below still finds
    // ticket "t1" and id "5".
    WebCredentials::AddCredential(String("steam"), Data{}, false, nullptr, nullptr);
    Restart();

    // GetCredential merges into the map it is given: stored values overwrite equal names and other
    // names stay, so id "old" becomes "5" while "keep" remains. An unknown name reports an error
    // and leaves the map alone; a credential without data is no error.
    const struct {
        const char* mName;
        Data mBefore;
        Data mAfter;
        const char* mError;
    } gets[] = {
        {"steam", Data{{"id", "old"}, {"keep", "k"}}, Data{{"id", "5"}, {"keep", "k"}, {"ticket", "t1"}}, ""},
        {"empty", Data{{"keep", "k"}}, Data{{"keep", "k"}}, ""},
        {"absent", Data{{"keep", "k"}}, Data{{"keep", "k"}}, WebCredentials::kMissingError},
    };
    for (const auto& c : gets) {
        SCOPED_TRACE(c.mName);
        Data data = c.mBefore;
        String error;
        WebCredentials::GetCredential(String(c.mName), data, error);
        EXPECT_EQ(c.mAfter, data);
        EXPECT_EQ(c.mError, Text(error));
    }
    // Copied out, because Credentials() returns a temporary map. A credential added with empty
    // data has no data key at all, not an empty one.
    PropertySet empty = Credentials().at(String("empty"));
    EXPECT_FALSE(empty.ExistKey(Symbol(WebCredentials::kDataKey), false));

    // Unlike a get, adding data to an existing name does not merge: "id" is gone afterwards and
    // the new ticket alone remains.
    WebCredentials::AddCredential(String("steam"), Data{{"ticket", "t2"}}, false, nullptr, nullptr);
    Data replaced;
    String error;
    WebCredentials::GetCredential(String("steam"), replaced, error);
    EXPECT_EQ(Data({{"ticket", "t2"}}), replaced);

    const uint64_t node = FileNode(FilePath());
    WebCredentials::ClearCredential(String("absent"));
    EXPECT_EQ(node, FileNode(FilePath()));
    WebCredentials::ClearCredential(String("steam"));
    // A clear that does remove something saves the file anew, and the new file must again be
    // readable by its owner alone.
    EXPECT_NE(node, FileNode(FilePath()));
    EXPECT_EQ(0600u, FileMode(FilePath()));
    Restart();
    WebCredentialNames names;
    WebCredentials::GetCredentialList(names);
    EXPECT_EQ(WebCredentialNames({String("empty")}), names);
}

// The answer's token document decides the token and cohort headers; a
// failed upload leaves them as they were.
TEST_F(WebCredentialsTest, UploadAnswerSetsTheTokenHeaders) {
    // A token document replaces both values, and a string member it lacks clears that header:
    // "/nocohort" removes the cohort and "/noaccount" the token. Without a token document, or with
    // an answer that cannot be read, the old pair stays. Just the HTTP refusal withholds the names
    // from the callback; a bad body with a good status still delivers them along with the error.
    const struct {
        const char* mService;
        const char* mError;    // ending in "*": an error text that starts so
        const char* mToken;    // "-" for none
        const char* mCohort;
        bool mbNames;          // whether the callback gets the credential names
    } cases[] = {
        {"/cohort", "", kAnswerToken, "blue", true},
        {"/nocohort", "", "tok-2", "-", true},
        {"/numbercohort", "", "tok-3", "-", true},
        {"/noaccount", "", "-", "red", true},
        {"/notoken", "", "old-token", "old-cohort", true},
        {"/arraytoken", NetworkDocumentCollection::kParseError, "old-token", "old-cohort", true},
        {"/broken", NetworkDocumentCollection::kMissingBody, "old-token", "old-cohort", true},
        {"/refused", "Http Status: *", "old-token", "old-cohort", false},
    };
    WebCredentials::Load();
    WebCredentials::AddCredential(String("steam"), Data{{"ticket", "t"}}, false, nullptr, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mService);
        // Each case begins with the same known pair. Without this, a token left by the case before
        // could not be told from one that was kept as it should be.
        WebHeaders::Clear();
        ASSERT_TRUE(WebHeaders::SetToken(String("old-token")));
        ASSERT_TRUE(WebHeaders::SetCustomerCohort(String("old-cohort")));
        SetService(Web(), c.mService);
        Outcome outcome;
        UploadAndWait(outcome);
        EXPECT_EQ(1, outcome.mCalls);
        const std::string error = c.mError;
        // For a pattern such as "Http Status: *" the star is cut off and rfind with position 0
        // matches at the very start of the text, so the result 0 means "begins with".
        if (!error.empty() && error.back() == '*')
            EXPECT_EQ(0u, outcome.mError.rfind(error.substr(0, error.size() - 1), 0)) << outcome.mError;
        else
            EXPECT_EQ(error, outcome.mError);
        EXPECT_EQ(c.mbNames ? std::vector<std::string>{"steam"} : std::vector<std::string>{}, outcome.mNames);
        EXPECT_EQ(std::make_pair(std::string(c.mToken), std::string(c.mCohort)), TokenHeaders());
    }
}

// The body is JSON written by a generator: quotes and backslashes in a
// computer name, a credential's name or its values stay inside their member
// when Python reads what the service received.
TEST_F(WebCredentialsTest, BodyStaysOneMemberPerValueWhenPythonReadsIt) {
    // Pasted unescaped between quotes, this name would end the system_name string and add a second
    // machine_id with a forged value, and its final backslash would escape the closing quote.
    mpPlatform->mComputerName = "x\",\"machine_id\":\"forged\\";
    WebCredentials::Load();
    WebCredentials::AddCredential(String("game \"center\""), Data{{"Na\"me", "v\"}{"}, {"Upper", "A\\B"}}, false,
                                  nullptr, nullptr);
    WebCredentials::AddCredential(String("empty"), Data{}, false, nullptr, nullptr);
    SetService(Web(), "/notoken");
    Outcome outcome;
    UploadAndWait(outcome);
    EXPECT_EQ("", outcome.mError);

    const std::vector<WebFakeRequest> requests = Web().ReadLog();
    // A single request also shows that the AddCredential calls with false sent nothing themselves.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].mMethod);
    EXPECT_EQ("/notoken/1/auth/", requests[0].mPath);
    const std::string bodyPath = mFolder + "body.json";
    {
        // Written in binary within its own block, so the file is complete and closed before Python
        // opens it.
        std::ofstream file(bodyPath, std::ios::binary | std::ios::trunc);
        file << requests[0].mBody;
    }
    std::string printed;
    // The single quotes keep the shell from splitting the two paths at spaces.
    ASSERT_TRUE(CommandOutput::Read(std::string(DEBIAN_PYTHON) + " '" + CREDENTIALS_BODY_CHECK + "' '" + bodyPath +
                                        "'",
                                    printed));
    std::vector<std::string> lines;
    size_t start = 0;
    // Takes the text up to each newline; anything after the last newline is dropped, so the
    // checker has to end each line with one.
    for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(printed.substr(start, end - start));
    // 17 identifiers, then the credentials in name order: "empty" has none.
    ASSERT_EQ(17u + 2u, lines.size()) << printed;
    EXPECT_EQ("machineidentifiers.system_name=x\",\"machine_id\":\"forged\\", lines[15]);
    EXPECT_EQ("machineidentifiers.machine_id=machine-7", lines[6]);
    EXPECT_EQ("game \"center\".Na\"me=v\"}{", lines[17]);
    EXPECT_EQ("game \"center\".Upper=A\\B", lines[18]);
}

// The password and the token reach the service over verified TLS and
// nowhere else: no console line, no event value, no other port, no
// temporary file. An address that is not https gets nothing.
TEST_F(WebCredentialsTest, SecretsGoOnlyToTheVerifiedService) {
    // Starts before Load, so that whatever the load and the uploads print is captured.
    ConsoleCapture console;
    mpPlatform->mLogin = "ann";
    mpPlatform->mPassword = kPassword;
    WebCredentials::Load();

    SetService(PlainWeb(), "/cohort");
    Outcome refused;
    WebCredentials::Upload(&Outcome::Record, &refused);
    EXPECT_TRUE(refused.mbDone);
    EXPECT_EQ(WebCredentials::kInsecureServiceError, refused.mError);

    SetService(Web(), "/cohort");
    Outcome sent;
    UploadAndWait(sent);
    EXPECT_EQ("", sent.mError);
    EXPECT_EQ(kAnswerToken, TokenHeaders().first);
    // A request that carries the token goes to the service only.
    WebCredentials::Upload(nullptr, nullptr);
    // Without a callback, the in-flight count is the sole sign that the second upload has ended.
    // It must end before the logs are read.
    ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));

    EXPECT_TRUE(PlainWeb().ReadLog().empty());
    const std::vector<WebFakeRequest> requests = Web().ReadLog();
    ASSERT_EQ(2u, requests.size());
    // The secrets must be found where they belong: the password in the first body, and the token
    // in the second request, which is the first one sent after the answer that delivered it.
    // Without these checks, the searches below could pass because nothing secret was ever used.
    EXPECT_NE(std::string::npos, requests[0].mBody.find(kPassword));
    EXPECT_EQ(kAnswerToken, requests[1].mHeaders.at("x-qbn-token"));
    EXPECT_EQ(0600u, FileMode(FilePath()));

    for (const char* secret : {kPassword, kAnswerToken}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(std::string::npos, console.Text().find(secret)) << console.Text();
        for (const EventLogFrame& frame : EventLogSet::Get()->GetRecentFrames()) {
            for (const EventLogValue& value : frame.mValues)
                EXPECT_NE(Symbol(secret), value.mString);
        }
        // Walks the temporary folder at every depth and reads the files as bytes, so a secret is
        // found in a binary file too.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder + "temp/")) {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file), {}};
            EXPECT_EQ(std::string::npos, bytes.find(secret)) << entry.path();
        }
    }
}

// What cannot be written as one JSON document of its own stops the upload
// before anything is sent, with the reason.
TEST_F(WebCredentialsTest, UnwritableCredentialsStopTheUpload) {
    // The first two cases are not valid UTF-8, once in a value and once in a value's name: 0xFF
    // cannot occur in it, and 0xC3 needs a byte after it. The other two are valid text, but a
    // credential name with a slash or a question mark is refused.
    const struct {
        const char* mName;
        Data mData;
    } cases[] = {
        {"steam", Data{{"ticket", "\xff\xfe"}}},
        {"steam", Data{{"\xc3", "v"}}},
        {"a/b", Data{{"k", "v"}}},
        {"why?", Data{{"k", "v"}}},
    };
    WebCredentials::Load();
    SetService(Web(), "/nocohort");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        WebCredentials::AddCredential(String(c.mName), c.mData, false, nullptr, nullptr);
        Outcome outcome;
        WebCredentials::Upload(&Outcome::Record, &outcome);
        EXPECT_TRUE(outcome.mbDone);
        EXPECT_EQ(WebCredentials::kUnsendableError, outcome.mError);
        // Takes the bad credential out again, so that the next case fails through its own entry
        // and not through this one.
        WebCredentials::ClearCredential(String(c.mName));
    }
    EXPECT_TRUE(Web().ReadLog().empty());
}

// The completion reads the names copied when the upload began, whatever the
// main thread does meanwhile.
TEST_F(WebCredentialsTest, CompletionGetsTheNamesOfItsOwnUpload) {
    WebCredentials::Load();
    WebCredentials::AddCredential(String("a"), Data{{"k", "v"}}, false, nullptr, nullptr);
    SetService(Web(), "/nocohort");
    Outcome outcome;
    // The true starts an upload at once, with "b" already stored, so its names are "a" and "b".
    WebCredentials::AddCredential(String("b"), Data{{"k", "v"}}, true, &Outcome::Record, &outcome);
    // Changes the credentials 50 times while the upload may still be running. If the completion
    // read the live list, names such as "c0" would appear in the outcome.
    for (int i = 0; i < 50; ++i)
        WebCredentials::AddCredential(String(("c" + std::to_string(i)).c_str()), Data{}, false, nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return outcome.mbDone.load(); }));
    ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), outcome.mNames);
}

} // namespace

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/WebTokenFuzzInputs.h"

namespace {

// What the token document yields, and the fuzzer's seeds and saved inputs.
TEST(WebTokenDocument, ReadsTheTopLevelStringMembers) {
    const struct {
        const char* mText;
        bool mbObject;
        const char* mToken;
        const char* mCohort;   // null for none
    } cases[] = {
        {R"({"account":"t","customercohort":"c"})", true, "t", "c"},
        {R"({"account":"t"})", true, "t", nullptr},
        {R"({"account":"t","customercohort":null})", true, "t", nullptr},
        {R"({"account":7,"customercohort":{"x":"c"}})", true, "", nullptr},
        {R"({"x":{"account":"inner","customercohort":"inner"}})", true, "", nullptr},
        {R"({"account":"first","account":"last"})", true, "last", nullptr},
        {R"({"account":"a\"b\u0041"})", true, "a\"bA", nullptr},
        {R"({})", true, "", nullptr},
        {R"(["account","t"])", false, "", nullptr},
        {R"("t")", false, "", nullptr},
        {R"({"account":"t"} trailing)", false, "", nullptr},
        {R"({"account":"t")", false, "", nullptr},
        {R"({/*c*/"account":"t"})", false, "", nullptr},
        {"", false, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mText);
        // The reader is given the length, so it does not depend on a terminating zero.
        const WebTokenDocument document = WebTokenDocument::Read(c.mText, std::strlen(c.mText));
        EXPECT_EQ(c.mbObject, document.mbIsObject);
        EXPECT_EQ(c.mToken, Text(document.mToken));
        // The flag separates "no cohort" from a cohort text that happens to be empty; the text
        // alone could not show it.
        EXPECT_EQ(c.mCohort != nullptr, document.mbHasCohort);
        EXPECT_EQ(c.mCohort ? c.mCohort : "", Text(document.mCohort));
    }
    // Deep nesting costs no stack.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"account\":\"t\"}";
    // The account follows 100000 nested arrays, so the reader must get through the whole nest and
    // still find "t" at the top level.
    EXPECT_EQ("t", Text(WebTokenDocument::Read(deep.data(), deep.size()).mToken));
}

TEST(WebTokenDocument, SeedsAndSavedFuzzInputsKeepTheReadersRules) {
    // Hands over the input set's name, the function that makes the seeds and the reader whose
    // rules each input must keep.
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS,
                                         {"web_token", &WebTokenFuzz::MakeSeeds, &WebTokenFuzz::ReadTokenInput});
}

} // namespace

namespace {

// However the password arrives, the file holds it only sealed, the next run
// reads it back, and the upload sends it as it was given.
TEST_F(WebCredentialsTest, PasswordsAreSealedAtRest) {
    const String account(WebCredentials::kAccountName);
    const struct {
        const char* mName;
        // A plain function pointer, so the lambdas cannot capture anything; the platform comes in
        // as a parameter and the rest is reached through static functions.
        void (*mArrange)(TestPlatform& platform);
    } cases[] = {
        {"added", [](TestPlatform&) {
             WebCredentials::AddCredential(String(WebCredentials::kAccountName),
                                           Data{{"username", "ann"}, {"password", kPassword}}, false, nullptr, nullptr);
         }},
        {"from the launcher", [](TestPlatform& platform) {
             platform.mLogin = "ann";
             platform.mPassword = kPassword;
             WebCredentials::Load();
         }},
        // A file from before secrets were sealed: sealed when it is opened.
        {"written in the clear", [](TestPlatform&) {
             // Builds the account by hand and puts it into the set directly, because AddCredential
             // would seal the password on the way in.
             PropertySet credential;
             credential.SetKeyValue(Symbol(WebCredentials::kDataKey), Data{{"username", "ann"}, {"password", kPassword}});
             CredentialMap credentials;
             credentials[String(WebCredentials::kAccountName)] = credential;
             WebCredentials::GetPropertySet()->SetKeyValue(Symbol(WebCredentials::kCredentialsKey), credentials);
             ASSERT_TRUE(WebCredentials::Save());
         }},
    };
    SetService(Web(), "/cohort");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        std::filesystem::remove(FilePath());
        ResourceDirectory::RefreshAll();
        Restart();
        // The platform lives for the whole test, so the launcher values of the case before are
        // cleared here.
        mpPlatform->mLogin.clear();
        mpPlatform->mPassword.clear();
        // Checked before mArrange, since the last case uses this pointer without a check of its
        // own.
        ASSERT_NE(nullptr, WebCredentials::GetPropertySet());
        c.mArrange(*mpPlatform);
        Restart();
        // This read also opens the file after the restart. In the last case that is the moment the
        // password gets sealed, so it has to come before the bytes are read.
        EXPECT_EQ(kPassword, Text(AccountData()[String("password")]));
        const std::string bytes = ReadUserFile(WebCredentials::kFileName);
        EXPECT_EQ(std::string::npos, bytes.find(kPassword));
        // The username stays readable, as the password alone is sealed. Finding it also proves
        // that the file was read and holds the account.
        EXPECT_NE(std::string::npos, bytes.find("ann"));
        EXPECT_NE(std::string::npos, bytes.find(Win32::ProtectedData::kPrefix));

        Web().ClearLog();
        Outcome sent;
        UploadAndWait(sent);
        EXPECT_EQ("", sent.mError);
        const std::vector<WebFakeRequest> requests = Web().ReadLog();
        ASSERT_EQ(1u, requests.size());
        // The service gets the password itself, not the sealed text from the file.
        EXPECT_NE(std::string::npos, requests[0].mBody.find(kPassword));
    }
}

// A secret that cannot be sealed (no key store) is not kept; one sealed
// under a key the user no longer has is left out. The rest stays.
TEST_F(WebCredentialsTest, ASecretThatCannotBeSealedOrOpenedIsNotKept) {
    const String account(WebCredentials::kAccountName);
    const Data given{{"username", "ann"}, {"password", kPassword}};
    {
        // The data home is a file: no key store can be made below it.
        WriteUserFile("not-a-folder", "x");
        // Overrides the data home for this block alone; when the block ends, the fixture's value
        // applies again and sealing can work.
        ScopedEnvironment environment;
        environment.Set("XDG_DATA_HOME", UserPath() + "not-a-folder");
        WebCredentials::AddCredential(account, given, false, nullptr, nullptr);
    }
    // Saves once more with the key store available again. Had the password stayed in the set in
    // memory, this save could still bring it to the file.
    ASSERT_TRUE(WebCredentials::Save());
    Restart();
    EXPECT_EQ(Data({{"username", "ann"}}), AccountData());
    EXPECT_EQ(std::string::npos, ReadUserFile(WebCredentials::kFileName).find(kPassword));

    // The same data with a working key store: now the password is kept and survives a new run, so
    // the loss above was due to the key store alone.
    WebCredentials::AddCredential(account, given, false, nullptr, nullptr);
    Restart();
    EXPECT_EQ(given, AccountData());
    // Another key in the user's store: what the old one sealed does not open.
    ASSERT_TRUE(Win32::KeyStore::User().Set(Win32::ProtectedData::kKeySection, Win32::ProtectedData::kKeyName,
                                            std::string(64, '7')));
    // The file still holds the password sealed under the old key, and the restart makes it be
    // opened with the new one. That fails, so the password is left out while the username is kept.
    Restart();
    EXPECT_EQ(Data({{"username", "ann"}}), AccountData());
}

// What the data protection refuses to open: a text altered anywhere, or
// moved to another context, and a text that is not sealed at all.
TEST_F(WebCredentialsTest, SealedTextsOpenOnlyWhole) {
    std::string sealed;
    ASSERT_TRUE(Win32::ProtectedData::Protect("lamp-oil", "qbnaccount/password", sealed));
    std::string plain;
    // Opening the unchanged text in its own context must work first, or the refusals below would
    // prove nothing.
    ASSERT_TRUE(Win32::ProtectedData::Unprotect(sealed, "qbnaccount/password", plain));
    EXPECT_EQ("lamp-oil", plain);
    std::string flipped = sealed;
    // Picks a different digit whatever the last one was: '0' becomes '1' and anything else becomes
    // '0'. The text keeps its length and stays hexadecimal, so the change of content alone must be
    // noticed.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    const std::string prefix = Win32::ProtectedData::kPrefix;
    // The cut takes two digits, one whole byte, so the rest is still well-formed hexadecimal. The
    // 'z' case has the same length as the real text, so it differs in its characters and not in
    // its size.
    const std::pair<const char*, std::pair<std::string, std::string>> refused[] = {
        {"a digit of the tag changed", {flipped, "qbnaccount/password"}},
        {"another context", {sealed, "steam/password"}},
        {"cut short", {sealed.substr(0, sealed.size() - 2), "qbnaccount/password"}},
        {"only the prefix", {prefix, "qbnaccount/password"}},
        {"not hexadecimal", {prefix + std::string(sealed.size() - prefix.size(), 'z'), "qbnaccount/password"}},
        {"not sealed", {"lamp-oil", "qbnaccount/password"}},
    };
    for (const auto& [name, input] : refused) {
        SCOPED_TRACE(name);
        // Filled beforehand so that the check below shows a refusal empties the output; a caller
        // must not find old text there.
        plain = "left over";
        EXPECT_FALSE(Win32::ProtectedData::Unprotect(input.first, input.second, plain));
        EXPECT_EQ("", plain);
    }
}

} // namespace
