// Sync sessions of a cloud location against the web stand-in: the request
// order Sync, transfers, Commit; the failures each step reports; resends of
// a busy Commit; conflicts parked until they are resolved; and the one last
// report a session gives its callbacks.

#include "SyncFsRoutes.h"
#include "WebSuiteFixture.h"

#include "../support/HandleRegistryFixture.h"
#include "../support/TempFolder.h"
#include "../support/WaitUntil.h"

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/net/ResourceDirectory_CloudSync.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// MD5 of "abc" and of "xyz" (RFC 1321 and md5sum).
const char kDigestAbc[] = "900150983cd24fb0d6963f7d28e17f72";
const char kDigestXyz[] = "d16fb36f0911f878998c136191af705e";

// ---- Answers of the service, written from the document layout --------------

struct FileAnswer {
    std::string mName;
    std::string mAction;
    std::string mServerHash;
    int mServerSize = 0;
    std::string mUploadPath;    // on the stand-in; empty for none
    std::string mDownloadPath;
};

// The location document the service answers with.
std::string ServiceLocationDocument(int requestId, const std::vector<FileAnswer>& files) {
    // Entries are joined by hand into a JSON array. The URLs are left out when their paths are
    // empty, so a file without a transfer carries no URL member at all.
    std::string list;
    for (const FileAnswer& file : files) {
        if (!list.empty())
            list += ",";
        list += "{\"filename\":\"" + file.mName + "\",\"action\":\"" + file.mAction + "\",\"serverhash\":\"" +
                file.mServerHash + "\",\"serversize\":" + std::to_string(file.mServerSize);
        if (!file.mUploadPath.empty())
            list += ",\"uploadurl\":\"@ORIGIN@" + file.mUploadPath + "\"";
        if (!file.mDownloadPath.empty())
            list += ",\"downloadurl\":\"@ORIGIN@" + file.mDownloadPath + "\"";
        list += "}";
    }
    // The conflict and error counts are written as 0 whatever the files say, so the "/conflict"
    // scenario rests on the file's action alone. Only numfiles follows the list.
    return "{\"type\":\"userdatasync\",\"location\":\"saves\",\"status\":\"success\",\"requestid\":" +
           std::to_string(requestId) + ",\"numfiles\":" + std::to_string(files.size()) +
           ",\"conflicts\":0,\"errors\":0,\"files\":[" + list + "]}";
}

// A multi-document answer: the documents under the item key "K_", then the
// manifest with each document's status.
std::string ReplyDocuments(const std::vector<std::pair<std::string, std::string>>& documents,
                      const std::vector<std::pair<std::string, std::string>>& statuses) {
    std::string body = "{";
    // Each document can end in a comma because the manifest always follows it.
    for (const auto& [name, text] : documents)
        body += "\"K_" + name + "\":" + text + ",";
    body += "\"K_manifest\":{\"doclist\":[";
    for (size_t i = 0; i < statuses.size(); ++i)
        body += std::string(i ? "," : "") + "{\"doc\":\"" + statuses[i].first + "\",\"status\":\"" +
                statuses[i].second + "\"}";
    // The closing characters end the doclist array, the manifest object and the whole body, in
    // that order.
    return body + "]}}";
}

// The body is itself JSON placed inside a JSON string, so it has to be escaped. The header names
// the same "K_" prefix that ReplyDocuments puts before each document name.
std::string Reply(const std::string& body, int status = 200) {
    return "{\"status\": " + std::to_string(status) + ", \"fill_origin\": true, \"headers\": [[\"X-QBN-itemKey\", "
           "\"K_\"]], \"body\": \"" + SyncFsRoutes::Escape(body) + "\"}";
}
// The document name must match the location name that Saves registers, and the manifest reports it
// as a success. The "/nodocument" scenario breaks this match on purpose by answering for "other".
std::string ReplySuccess(int requestId, const std::vector<FileAnswer>& files) {
    return Reply(ReplyDocuments({{"saves", ServiceLocationDocument(requestId, files)}}, {{"saves", "success"}}));
}
// The code goes into the document and the status word into the manifest. The tests expect that
// word back as the error text, for example "busy" or "locked".
std::string ReplyFailed(int code, const std::string& status) {
    return Reply(ReplyDocuments({{"saves", "{\"code\":" + std::to_string(code) + "}"}}, {{"saves", status}}));
}

// Answers are given in the order listed, and the last one has to serve later requests as well:
// "/busy" lists two answers, while its test counts one Sync and six Commits.
std::string AnswersRoute(const std::string& base, const std::vector<std::string>& answers) {
    std::string list;
    for (const std::string& answer : answers)
        list += (list.empty() ? "" : ", ") + answer;
    return "\"" + base + "/1/cloudsync/\": {\"answers\": [" + list + "]}";
}

// The service knows no digest and no size for this file yet, so it asks for an upload to the
// "/store" route.
const FileAnswer kUpload{"a.sav", "upload", "", 0, "/store/a.sav", ""};
// The digest and the size of 3 match the "abc" that Saves writes, so there is nothing to transfer
// and the session goes from Sync straight to Commit.
const FileAnswer kSame{"a.sav", "noaction", kDigestAbc, 3, "", ""};

// Per test a base path of its own, so each answer sequence starts afresh.
std::string Scenario() {
    // The first answer of a list meets the Sync and the later ones meet the Commits. In
    // "/slowretry" the first Commit is answered busy and its resend succeeds.
    const std::vector<std::pair<std::string, std::vector<std::string>>> routes = {
        {"/flow", {ReplySuccess(1, {kUpload}), ReplySuccess(2, {{"a.sav", "noaction", kDigestAbc, 3, "", ""}})}},
        {"/noaction", {ReplySuccess(1, {kSame}), ReplySuccess(2, {kSame})}},
        {"/nodocument", {Reply(ReplyDocuments({{"other", "{}"}}, {{"other", "success"}}))}},
        {"/busy", {ReplySuccess(1, {kSame}), ReplyFailed(1823, "busy")}},
        {"/busysync", {ReplyFailed(1823, "busy")}},
        {"/threads", {ReplySuccess(1, {kUpload}), ReplyFailed(1823, "busy")}},
        {"/lockout", {ReplyFailed(1830, "locked")}},
        {"/status500", {Reply("oops", 500)}},
        {"/running", {ReplySuccess(1, {kUpload})}},
        {"/mainthread", {ReplySuccess(1, {kSame}), ReplySuccess(2, {kSame})}},
        {"/slowretry", {ReplySuccess(1, {kSame}), ReplyFailed(1823, "busy"), ReplySuccess(2, {kSame})}},
        {"/download",
         {ReplySuccess(1, {kSame, {"b.sav", "download", kDigestXyz, 3, "", "/files/xyz"}}),
          ReplySuccess(2, {kSame, {"b.sav", "noaction", kDigestXyz, 3, "", ""}})}},
        {"/conflict",
         {ReplySuccess(1, {{"a.sav", "conflict", kDigestXyz, 3, "/store/a.sav", "/files/xyz"}}),
          ReplySuccess(2, {{"a.sav", "noaction", kDigestAbc, 3, "", ""}})}},
    };
    // The upload and download routes are shared by the scenarios, and only the sync answers sit
    // under a base path. The served "xyz" is what kDigestXyz is the digest of.
    std::string text = "{\"routes\": {\"/store/a.sav\": {\"status\": 200, \"body\": \"stored\"}, "
                       "\"/files/xyz\": {\"body\": \"xyz\"}";
    for (const auto& [base, answers] : routes)
        text += ", " + AnswersRoute(base, answers);
    return text + "}}";
}

// ---- What the callbacks and the event log heard ----------------------------

struct Heard {
    bool mbLockout = false;
    bool mbNeedsLocalChanges = false;
    bool mbConflict = false;
    bool mbError = false;
    std::string mErrorText;
    bool mbLast = false;
    // Kept so that a test can compare it with the thread that runs the frames.
    std::thread::id mThread;
};

// A counted context as the script layer will keep one: the test fails
// when anything reaches it after its last report.
struct Context {
    // Guards mReports alone. The flag and the counters are atomic, so callbacks and the waiting
    // test can touch them without the lock.
    std::mutex mLock;
    std::vector<Heard> mReports;
    std::atomic<bool> mbFinished{false};
    std::atomic<int> mAfterLast{0};
    std::atomic<int> mProgressAfterLast{0};

    static void Complete(CloudLocation&, bool, bool lockout, bool, bool needs, bool conflict, bool error,
                         const String& text, bool last, void* userData) {
        // The session hands back the pointer given to it at the start, so a Context has to stay
        // alive until its last report. The tests keep it on the stack and wait for that report.
        Context* const self = static_cast<Context*>(userData);
        // Checked before this report can set the flag, so the last report does not count itself
        // and only later ones do.
        if (self->mbFinished)
            ++self->mAfterLast;
        {
            std::lock_guard<std::mutex> lock(self->mLock);
            self->mReports.push_back(
                {lockout, needs, conflict, error, std::string(text.c_str()), last, std::this_thread::get_id()});
        }
        // The flag is set after the report is stored, so a test that sees it set also finds the
        // last report in the list.
        if (last)
            self->mbFinished = true;
    }
    static bool Progress(CloudLocation&, bool, int64_t, int64_t, void* userData) {
        Context* const self = static_cast<Context*>(userData);
        if (self->mbFinished)
            ++self->mProgressAfterLast;
        return false;
    }
    // Returns a copy made under the lock, which the test can read while further callbacks come in.
    std::vector<Heard> Reports() {
        std::lock_guard<std::mutex> lock(mLock);
        return mReports;
    }
};

struct SessionRecord {
    // Stays empty when the event's status is none of the five names known to OnEvent, so an
    // unknown status shows up as an empty string in the comparisons.
    std::string mStatus;
    int32_t mStatusSeverity = 0;
    bool mbDetail = false;
    bool mbElapsed = false;
};

// The "cloud sync" records, by status (their texts are kept as symbols).
class SessionRecords final : public EventLog {
public:
    // Listening starts with construction and ends with destruction, so a test can begin an empty
    // record list by replacing the object.
    SessionRecords() { Register(); }
    ~SessionRecords() override { Unregister(); }

    int OnEvent(EventLoggerEvent* event) override {
        const EventValueGroup* const status = event->FindGroup(Symbol("cloud sync status"));
        // Events without a status value do not belong to a session. They are passed over with the
        // same answer as recorded ones.
        if (!status || !status->GetFirstValue())
            return 1;
        SessionRecord record;
        const Symbol value = status->GetFirstValue()->GetSymbol();
        // The value is a symbol, so the text is recovered by comparing it with a symbol made from
        // each known name.
        for (const char* name : {NetworkCloudSync::kStatusStarted, NetworkCloudSync::kStatusSuccess,
                                 NetworkCloudSync::kStatusRetrying, NetworkCloudSync::kStatusFailure,
                                 NetworkCloudSync::kStatusLockout})
            if (value == Symbol(name))
                record.mStatus = name;
        // The severity is read from the status value itself, not from the event around it.
        record.mStatusSeverity = status->GetFirstValue()->mSeverity;
        record.mbDetail = event->FindGroup(Symbol("cloud failure detail")) != nullptr;
        record.mbElapsed = event->FindGroup(Symbol("ms total elapsed")) != nullptr;
        std::lock_guard<std::mutex> lock(mLock);
        mRecords.push_back(record);
        return 1;
    }
    std::vector<std::string> Statuses() {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<std::string> out;
        for (const SessionRecord& record : mRecords)
            out.push_back(record.mStatus);
        return out;
    }
    std::vector<SessionRecord> SessionRecordList() {
        std::lock_guard<std::mutex> lock(mLock);
        return mRecords;
    }

private:
    std::mutex mLock;
    std::vector<SessionRecord> mRecords;
};

class CloudSyncSessionTest : public WebSuiteOn<HandleRegistryFixture> {
protected:
    static void SetUpTestSuite() {
        ConsoleBase::Initialize();
        ASSERT_NO_FATAL_FAILURE(StartWeb("cloud_sessions_web", "web", Scenario()));
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        StopWeb();
        ConsoleBase::Shutdown();
    }

    void SetUp() override {
        HandleRegistryFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        ASSERT_NE(GetPreferences(), nullptr);
        WebHeaders::Clear();
        // With a token in place, sessions send their Sync at once. MissingTokenAuthenticatesFirst
        // clears it again to take the other path.
        ASSERT_TRUE(WebHeaders::SetToken(String("tok-session")));
        Web().ClearLog();
        EventLogger::Initialize();
        // Created after the logger is initialized, because its constructor registers it as a log.
        mpRecords = std::make_unique<SessionRecords>();
        Http::Initialize();
        // Locations and the directory registry are shared by the whole process, so whatever
        // earlier tests left is cleared before this test mounts its own.
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
        ResourceFramer::Initialize();
        mRoot = mFolder.Create("cloud_sessions");
        ASSERT_FALSE(mRoot.empty());
        std::filesystem::create_directories(mRoot + "Net");
        // Must come before the first use of Sync(), which dereferences the instance without a
        // check.
        NetworkCloudSync::Initialize();
        Sync().MountCloudRootsAt(String(mRoot.c_str()));
        // A delay of 20 keeps the five resends of a busy Commit short enough for a test.
        NetworkCloudSync::SetRetryDelayForTests(20);
    }
    void TearDown() override {
        // Requests still under way are given time to end before the objects that take their
        // answers are shut down.
        EXPECT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
        NetworkCloudSync::SetRetryDelayForTests(0);
        NetworkCloudSyncFileManager::Shutdown();
        NetworkCloudSync::Shutdown();
        ResourceFramer::Shutdown();
        Http::Shutdown();
        // The records unregister in their destructor, so they go while the logger still exists.
        mpRecords.reset();
        EventLogger::Shutdown();
        WebHeaders::Clear();
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
        ReleasePreferences();
        mpCache.reset();
        mFolder.Remove();
        HandleRegistryFixture::TearDown();
    }

    static NetworkCloudSync& Sync() { return *NetworkCloudSync::Get(); }
    // The base address selects the scenario: requests go to "/1/cloudsync/" below it, where
    // AnswersRoute put the answers. It has to be set before the session starts.
    static void SetBase(const std::string& base) {
        GetPreferences()->SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(Web().Url(base).c_str()));
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when the directories are refreshed.
        std::ofstream(mRoot + name, std::ios::binary) << bytes;
        ResourceDirectory::RefreshAll();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(mRoot + name); }

    // A location "saves" over the save folder holding a.sav = "abc".
    CloudLocation& Saves() {
        Write("a.sav", "abc");
        Set<String, String::LessThan> patterns;
        patterns.insert(String("*.sav"));
        // Registering the same name again must succeed too, since FailuresReachTheLastReport calls
        // this for each row without erasing the location in between.
        EXPECT_TRUE(Sync().RegisterLocation(String("saves"), eCloudLocation_UserDataSync, patterns));
        return *Sync().FindLocation(String("saves"));
    }
    // The same context takes both the completion and the progress calls, so calls of either kind
    // that come too late are counted in one place.
    bool Start(Context& context, bool processTransfers = true) {
        return Sync().StartSync(String("saves"), true, processTransfers, &Context::Complete, &context,
                                &Context::Progress, &context);
    }
    // The cloud steps of one frame: the finished transfers, then the
    // sync answers.
    static void RunFrame() {
        // The file manager may be absent, so it is checked. It runs before the sync step, so a
        // transfer that has finished can move its session on within the same frame.
        if (NetworkCloudSyncFileManager* const files = NetworkCloudSyncFileManager::Get())
            files->Update();
        Sync().Update();
    }
    // Runs frames until the context heard its last report.
    static bool RunUntilFinished(Context& context) {
        // Each poll runs one frame, because finished transfers and answers are only taken in the
        // frame steps. The result is false if the last report does not come in time.
        return WaitUntil([&] {
            RunFrame();
            return context.mbFinished.load();
        });
    }
    // Turns the request log into short words. A sync request becomes its action, such as "Sync" or
    // "Commit", and another request becomes its method and path, such as "PUT /store/a.sav".
    static std::vector<std::string> Actions() {
        std::vector<std::string> actions;
        for (const WebFakeRequest& request : Web().ReadLog()) {
            // The searched text is 10 characters long, so the value starts at at + 10. For "Sync"
            // the closing quote is found at at + 14, and 14 - 10 gives the length 4.
            const size_t at = request.mBody.find("\"action\":\"");
            if (request.mPath.find("/cloudsync/") == std::string::npos || at == std::string::npos)
                actions.push_back(request.mMethod + " " + request.mPath);
            else
                actions.push_back(request.mBody.substr(at + 10, request.mBody.find('"', at + 10) - at - 10));
        }
        return actions;
    }


    std::unique_ptr<ObjectCacheManager> mpCache;
    std::unique_ptr<SessionRecords> mpRecords;
    TempFolder mFolder;
    std::string mRoot;
};

using Strings = std::vector<std::string>;

// An upload answered: Sync, the upload, Commit, and then the manifest
// holds the confirmed digest.
TEST_F(CloudSyncSessionTest, SyncUploadCommitThenManifest) {
    SetBase("/flow");
    Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    ASSERT_TRUE(RunUntilFinished(context));
    EXPECT_EQ((Strings{"Sync", "PUT /store/a.sav", "Commit"}), Actions());
    const std::vector<Heard> reports = context.Reports();
    // A session that runs through gives a single report. The upload and the Sync answer on the way
    // are not reported to the completion.
    ASSERT_EQ(1u, reports.size());
    EXPECT_FALSE(reports[0].mbError) << reports[0].mErrorText;
    EXPECT_TRUE(reports[0].mbLast);
    EXPECT_EQ((Strings{"started", "success"}), mpRecords->Statuses());
    std::ifstream manifest(mRoot + "saves.mft");
    const std::string text((std::istreambuf_iterator<char>(manifest)), {});
    // Saves wrote "abc", and the Commit's answer in "/flow" confirms its digest. The manifest must
    // now hold that digest as the previous one.
    EXPECT_NE(std::string::npos, text.find(std::string("\"prevhash\":\"") + kDigestAbc)) << text;

    // The request document: members in order, the location document inside.
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_FALSE(log.empty());
    // A find result of 0 means that the body begins with this text, so the order of the members is
    // checked as well as their values.
    EXPECT_EQ(0u, log[0].mBody.find("{\"saves\":{\"action\":\"Sync\",\"start_sync_session\":true,"
                                    "\"disable_sync_lock\":false,\"disable_transactions\":false,\"requestid\":1,"
                                    "\"request\":{\"type\":\"userdatasync\",\"location\":\"saves\""))
        << log[0].mBody;
    EXPECT_EQ("tok-session", log[0].mHeaders.at("x-qbn-token"));
    // Only the first request opens a sync session; the Commit carries on with it.
    EXPECT_NE(std::string::npos, log.back().mBody.find("\"start_sync_session\":false"));
}

// How a session ends, by what the service answers.
TEST_F(CloudSyncSessionTest, FailuresReachTheLastReport) {
    struct Case {
        const char* mBase;
        Strings mRequests;
        Strings mStatuses;
        // An empty text stands for a session that ends without an error; the check of mbError
        // below is derived from it.
        const char* mErrorText;
        bool mbLockout;
    } const cases[] = {
        {"/noaction", {"Sync", "Commit"}, {"started", "success"}, "", false},
        {"/nodocument", {"Sync"}, {"started", "failure"}, "NoDocument", false},
        {"/lockout", {"Sync"}, {"started", "failure (lockout)"}, "locked", true},
        {"/status500", {"Sync"}, {"started", "failure"}, "HTTP status 500", false},
        {"/busysync", {"Sync"}, {"started", "failure"}, "busy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mBase);
        SetBase(c.mBase);
        Web().ClearLog();
        Saves();
        Context context;
        // A new object starts an empty list, so the statuses compared below are those of this row
        // alone.
        mpRecords = std::make_unique<SessionRecords>();
        ASSERT_TRUE(Start(context));
        ASSERT_TRUE(RunUntilFinished(context));
        // No request may be left under way when the log is read, or a late one could turn up in
        // the next row after its ClearLog.
        ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
        EXPECT_EQ(c.mRequests, Actions());
        EXPECT_EQ(c.mStatuses, mpRecords->Statuses());
        const std::vector<Heard> reports = context.Reports();
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(*c.mErrorText != 0, reports[0].mbError);
        EXPECT_EQ(c.mErrorText, reports[0].mErrorText);
        EXPECT_EQ(c.mbLockout, reports[0].mbLockout);
        EXPECT_TRUE(reports[0].mbLast);
        EXPECT_EQ(0, context.mAfterLast.load());
    }
}

// Severity and detail of the records: a failure reports at 20 with its
// detail, a busy code outside a Commit at 30, and only "started" goes
// without the elapsed time.
TEST_F(CloudSyncSessionTest, RecordSeverities) {
    SetBase("/busysync");
    Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    ASSERT_TRUE(RunUntilFinished(context));
    const std::vector<SessionRecord> records = mpRecords->SessionRecordList();
    // There are two records and no "retrying" among them: a busy answer to a Sync ends the
    // session, whereas a busy Commit is sent again.
    ASSERT_EQ(2u, records.size());
    // The start record goes out at 10, below both failure severities.
    EXPECT_EQ(10, records[0].mStatusSeverity);
    EXPECT_FALSE(records[0].mbElapsed);
    EXPECT_FALSE(records[0].mbDetail);
    EXPECT_EQ(30, records[1].mStatusSeverity);
    EXPECT_TRUE(records[1].mbElapsed);
    EXPECT_TRUE(records[1].mbDetail);
}

// A Commit answered busy every time is sent six times: five "retrying"
// records and reports that are not the last, then one "failure" and the
// last report; nothing reaches the context after it.
TEST_F(CloudSyncSessionTest, BusyCommitIsResentSixTimesInAll) {
    SetBase("/busy");
    CloudLocation& location = Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    ASSERT_TRUE(RunUntilFinished(context));
    EXPECT_EQ((Strings{"Sync", "Commit", "Commit", "Commit", "Commit", "Commit", "Commit"}), Actions());
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    // Entry 0 is the Sync and entry 1 the first Commit, so the comparison starts with the first
    // resend at entry 2.
    for (size_t i = 2; i < log.size(); ++i)
        EXPECT_EQ(log[1].mBody, log[i].mBody) << "a resend carries the same request";
    EXPECT_EQ((Strings{"started", "retrying", "retrying", "retrying", "retrying", "retrying", "failure"}),
              mpRecords->Statuses());
    const std::vector<Heard> reports = context.Reports();
    // The five "retrying" records and the "failure" each come with a report, while "started" has
    // none. That makes six reports against seven records.
    ASSERT_EQ(6u, reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(reports[i].mbError);
        EXPECT_EQ("busy", reports[i].mErrorText);
        EXPECT_EQ(i == 5, reports[i].mbLast);
    }
    // The count includes the first send, so five resends leave it at 6.
    EXPECT_EQ(6, location.mCommitAttempts);
    EXPECT_EQ(0, context.mAfterLast.load());
    EXPECT_EQ(0, context.mProgressAfterLast.load());
}

// While transfers run a second Sync is refused, and so is a new session.
TEST_F(CloudSyncSessionTest, SecondSyncDuringTransfersIsRefused) {
    SetBase("/running");
    CloudLocation& location = Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    // Only the sync answers are taken: the upload stays queued.
    ASSERT_TRUE(WaitUntil([&] {
        // RunFrame would also update the file manager and let the upload go on. Calling only this
        // step holds the session in its transfer phase.
        Sync().Update();
        // The flags belong to state shared with the sync code, so they are read under its lock.
        Win32::ScopedLock lock(Sync().GetLock());
        return (location.mFlags & CloudLocation::kTransfersRunning) != 0;
    }));
    // The refusal is tested at both entries: the single Sync request here, and a whole session
    // through StartSync below.
    EXPECT_FALSE(Sync().Sync(String("saves"), eCloudSyncAction_Sync, true, CloudSyncCallbacks()));
    Context second;
    EXPECT_FALSE(Start(second));
    EXPECT_FALSE(Sync().StartSync(String("unknown"), true, true, &Context::Complete, &second, nullptr, nullptr));
    // A refused start is told by the return value alone, and the completion is not called for it.
    EXPECT_TRUE(second.Reports().empty());
    EXPECT_EQ((Strings{"Sync"}), Actions());
}

// A conflict parks the session with one last report; the resolution goes
// on by the files' URLs and digests and the keep-local flag.
TEST_F(CloudSyncSessionTest, ConflictParksUntilResolved) {
    SetBase("/conflict");
    CloudLocation& location = Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    ASSERT_TRUE(RunUntilFinished(context));
    const std::vector<Heard> reports = context.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].mbConflict);
    // A conflict ends the session's reports without counting as an error, and no Commit is sent
    // while it is parked.
    EXPECT_FALSE(reports[0].mbError);
    EXPECT_TRUE(reports[0].mbLast);
    EXPECT_EQ((Strings{"Sync"}), Actions());
    EXPECT_TRUE(Sync().HasConflict(location));
    EXPECT_NE(0, location.mConflictStart);

    // The first context has had its last report, so the resolution gets a context of its own for
    // the rest of the work.
    Context resolved;
    // Keeping the local file turns the conflict into an upload of "abc". The Commit's answer then
    // confirms kDigestAbc and the conflict is gone.
    ASSERT_TRUE(Sync().ResolveLocationConflict(String("saves"), true, &Context::Complete, &resolved));
    ASSERT_TRUE(RunUntilFinished(resolved));
    EXPECT_EQ((Strings{"Sync", "PUT /store/a.sav", "Commit"}), Actions());
    ASSERT_EQ(1u, resolved.Reports().size());
    EXPECT_FALSE(resolved.Reports()[0].mbError) << resolved.Reports()[0].mErrorText;
    EXPECT_FALSE(Sync().HasConflict(location));
    // With no conflict left there is nothing to resolve, so the call is refused, as it is for a
    // location that was never registered.
    EXPECT_FALSE(Sync().ResolveLocationConflict(String("saves"), true, &Context::Complete, &resolved));
    EXPECT_FALSE(Sync().ResolveLocationConflict(String("unknown"), true, &Context::Complete, &resolved));
}

// What a resolution makes of one conflicting file.
TEST_F(CloudSyncSessionTest, ResolutionTable) {
    // With both URLs the keep-local flag decides. With one URL the missing side must also have an
    // empty digest: an upload alone needs no server digest, a download alone no local one. In
    // every other row the file stays in conflict.
    struct Case {
        const char* mLabel;
        bool mbUploadUrl;
        bool mbDownloadUrl;
        const char* mHash;
        const char* mServerHash;
        bool mbKeepLocal;
        int32_t mPending;  // Conflict: it stays in conflict
    } const cases[] = {
        {"both URLs, keep local", true, true, kDigestAbc, kDigestXyz, true, eCloudFileAction_Upload},
        {"both URLs, keep remote", true, true, kDigestAbc, kDigestXyz, false, eCloudFileAction_Download},
        {"upload only, none on server, keep local", true, false, kDigestAbc, "", true, eCloudFileAction_Upload},
        {"upload only, none on server, keep remote", true, false, kDigestAbc, "", false, eCloudFileAction_Delete},
        {"upload only, on server", true, false, kDigestAbc, kDigestXyz, true, eCloudFileAction_Conflict},
        {"download only, none here, keep local", false, true, "", kDigestXyz, true,
         eCloudFileAction_DeleteOnServer},
        {"download only, none here, keep remote", false, true, "", kDigestXyz, false, eCloudFileAction_Download},
        {"download only, one here", false, true, kDigestAbc, kDigestXyz, false, eCloudFileAction_Conflict},
        {"no URL", false, false, "", kDigestXyz, true, eCloudFileAction_Conflict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        CloudLocation& location = Saves();
        // The state a Sync answer would leave is set by hand, so a row can describe its file
        // without a request to the service.
        location.mFlags = CloudLocation::kServerViewValid;
        CloudFileInfo& file = location.mFiles[String("a.sav")];
        file.mPendingAction = eCloudFileAction_Conflict;
        file.mUploadURL = c.mbUploadUrl ? "https://127.0.0.1:1/up" : "";
        file.mDownloadURL = c.mbDownloadUrl ? "https://127.0.0.1:1/down" : "";
        file.mHash = c.mHash;
        file.mServerHash = c.mServerHash;
        // A nonzero size is set so that the check for 0 in the download rows shows that the
        // resolution reset it.
        file.mSize = 3;
        file.mState = eCloudFileState_Changed;
        Context context;
        // A row that expects the file to stay in conflict also expects the call to be refused.
        const bool resolves = c.mPending != eCloudFileAction_Conflict;
        EXPECT_EQ(resolves, Sync().ResolveLocationConflict(String("saves"), c.mbKeepLocal, &Context::Complete,
                                                           &context));
        EXPECT_EQ(c.mPending, file.mPendingAction);
        if (resolves)
            EXPECT_EQ(c.mPending, file.mAction);
        if (c.mPending == eCloudFileAction_Download)
            EXPECT_EQ(0, file.mSize);
        // To delete on the server, the file takes over the server's digest as its previous one.
        if (c.mPending == eCloudFileAction_DeleteOnServer)
            EXPECT_EQ(c.mServerHash, std::string(file.mPrevHash.c_str()));
        // Drop what the resolution queued or sent before the next row.
        NetworkCloudSyncFileManager::Shutdown();
        // The transfers are waited out before the location they belong to is erased.
        ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
        NetworkCloudSyncFileManager::Initialize();
        // The next row's Saves then registers a fresh location. The references to this row's
        // location and file must not be used after this line.
        Sync().EraseLocation(String("saves"));
    }
}

// Without a token the session first asks for one; an authentication that
// fails reaches the completion with its text, in a frame step after
// StartSync returned, and sends no Sync.
TEST_F(CloudSyncSessionTest, MissingTokenAuthenticatesFirst) {
    SetBase("/noaction");
    // Takes away the token that SetUp put in place.
    WebHeaders::Clear();
    Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    // Even a failure is not reported from inside StartSync. The caller gets its answer first, and
    // the completion runs in a later frame step.
    EXPECT_TRUE(context.Reports().empty());
    ASSERT_TRUE(RunUntilFinished(context));
    const std::vector<Heard> reports = context.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].mbError);
    EXPECT_EQ("No Credentials", reports[0].mErrorText);
    EXPECT_TRUE(reports[0].mbLast);
    EXPECT_EQ((Strings{"started", "failure"}), mpRecords->Statuses());
    EXPECT_TRUE(Actions().empty());
}

// The queries by pending action; needing local changes stays set.
TEST_F(CloudSyncSessionTest, PendingActionQueries) {
    CloudLocation& location = Saves();
    CloudFileInfo& file = location.mFiles[String("a.sav")];
    struct Case {
        int32_t mPending;
        bool mbDelete, mbDeleteOnServer, mbConflict, mbError, mbNeedsLocal;
    } const cases[] = {
        {eCloudFileAction_NoAction, false, false, false, false, false},
        {eCloudFileAction_Delete, true, false, false, false, true},
        {eCloudFileAction_DeleteOnServer, false, true, false, false, true},
        {eCloudFileAction_Conflict, false, false, true, false, true},
        {eCloudFileAction_Error, false, false, false, true, true},
        {eCloudFileAction_Download, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPending);
        // All rows change the same file record. Because needing local changes stays set once a row
        // has caused it, the NoAction row, which expects false, has to come first.
        file.mPendingAction = c.mPending;
        EXPECT_EQ(c.mbDelete, Sync().HasPendingDelete(location));
        EXPECT_EQ(c.mbDeleteOnServer, Sync().HasPendingDeleteOnServer(location));
        EXPECT_EQ(c.mbConflict, Sync().HasConflict(location));
        EXPECT_EQ(c.mbError, Sync().HasError(location));
        EXPECT_EQ(c.mbNeedsLocal, Sync().NeedsLocalChanges(location));
    }
}

// An answer that came back changes nothing until the frame step takes it:
// the records change, the Commit goes and the callbacks run on the thread
// that runs the frames.
TEST_F(CloudSyncSessionTest, AnswersAreTakenOnTheFrameThread) {
    SetBase("/mainthread");
    CloudLocation& location = Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    // This waits for the answer to arrive without running a frame, so the answer is back but
    // nothing has taken it yet.
    ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
    {
        // The lock is held while the location is inspected. The request still counts as pending
        // and the file has no server digest, although the answer has arrived.
        Win32::ScopedLock lock(Sync().GetLock());
        EXPECT_TRUE(location.mbRequestPending);
        EXPECT_EQ(eCloudSyncAction_Sync, location.mSyncAction);
        EXPECT_TRUE(location.mFiles[String("a.sav")].mServerHash.empty());
    }
    EXPECT_TRUE(context.Reports().empty());
    EXPECT_EQ((Strings{"Sync"}), Actions());

    // The first frames take the Sync answer, which sends the Commit, and the Commit's answer
    // brings the last report.
    ASSERT_TRUE(RunUntilFinished(context));
    EXPECT_EQ((Strings{"Sync", "Commit"}), Actions());
    EXPECT_EQ(kDigestAbc, std::string(location.mFiles[String("a.sav")].mServerHash.c_str()));
    const std::vector<Heard> reports = context.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_FALSE(reports[0].mbError) << reports[0].mErrorText;
    // The frames run on the test's own thread, so the report must carry the same thread id.
    EXPECT_EQ(std::this_thread::get_id(), reports[0].mThread);
}

// A busy Commit's resend waits for its delay in the frame steps, which go
// on meanwhile; once the delay is over the next frame sends it.
TEST_F(CloudSyncSessionTest, ResendWaitsForItsDelayAcrossFrames) {
    SetBase("/slowretry");
    // One day in milliseconds, 86,400,000, which fits an unsigned 32-bit value. No resend can come
    // due while the test runs.
    NetworkCloudSync::SetRetryDelayForTests(24u * 60 * 60 * 1000);
    Saves();
    Context context;
    ASSERT_TRUE(Start(context));
    // The loop stops at the first report, which is the one for the busy Commit.
    ASSERT_TRUE(WaitUntil([&] {
        RunFrame();
        return !context.Reports().empty();
    }));
    ASSERT_TRUE(WaitUntil([] { return Http::GetInFlightCount() == 0; }));
    // A hundred further frames must neither block nor send the Commit again, which the unchanged
    // list of actions shows.
    for (int frame = 0; frame < 100; ++frame)
        RunFrame();
    EXPECT_EQ((Strings{"Sync", "Commit"}), Actions());
    ASSERT_EQ(1u, context.Reports().size());
    EXPECT_FALSE(context.Reports()[0].mbLast);

    // Shortening the delay also affects the resend that is already waiting, so the session
    // finishes within the test instead of after a day.
    NetworkCloudSync::SetRetryDelayForTests(20);
    ASSERT_TRUE(RunUntilFinished(context));
    EXPECT_EQ((Strings{"Sync", "Commit", "Commit"}), Actions());
    EXPECT_EQ((Strings{"started", "retrying", "success"}), mpRecords->Statuses());
    const std::vector<Heard> reports = context.Reports();
    // One report is for the retry, marked as an error but not as the last; the other is for the
    // success that ends the session.
    ASSERT_EQ(2u, reports.size());
    EXPECT_TRUE(reports[0].mbError);
    EXPECT_FALSE(reports[1].mbError) << reports[1].mErrorText;
    EXPECT_TRUE(reports[1].mbLast);
}

// The frame thread looks files up through the location's view while a
// session downloads a file and commits: under the thread checker it must
// stay clean, and the view shows the download once it is in place.
TEST_F(CloudSyncSessionTest, ViewLookupsDuringADownloadAndCommit) {
    SetBase("/download");
    CloudLocation& location = Saves();
    // Holding a counted reference keeps the view alive for the lookups during the session and
    // after it.
    const Ptr<ResourceDirectory_CloudSync> view = location.mpView;
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->HasFile(Symbol("b.sav"), 0));
    Context context;
    ASSERT_TRUE(Start(context));
    ASSERT_TRUE(WaitUntil([&] {
        RunFrame();
        // The answers are ignored here because they depend on how far the download has come. The
        // calls are made to overlap with the session's work on the same files.
        view->HasFile(Symbol("a.sav"), 0);
        view->HasFile(Symbol("b.sav"), 0);
        ResourceNameSet names;
        view->ListFiles(names, nullptr);
        return context.mbFinished.load();
    }));
    // The file a.sav already matches the server, so only b.sav causes a transfer.
    EXPECT_EQ((Strings{"Sync", "GET /files/xyz", "Commit"}), Actions());
    const std::vector<Heard> reports = context.Reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_FALSE(reports[0].mbError) << reports[0].mErrorText;
    EXPECT_TRUE(view->HasFile(Symbol("a.sav"), 0));
    EXPECT_TRUE(view->HasFile(Symbol("b.sav"), 0));
    // The bytes are read from disk, past the view, and must be what the "/files/xyz" route serves.
    std::ifstream downloaded(mRoot + "b.sav", std::ios::binary);
    EXPECT_EQ("xyz", std::string((std::istreambuf_iterator<char>(downloaded)), {}));
}

// A session with transfers and resends while another thread asks about
// the location: run under the thread checker, it must stay clean.
TEST_F(CloudSyncSessionTest, ThreadsShareTheLocations) {
    SetBase("/threads");
    CloudLocation& location = Saves();
    Context context;
    // Atomic because the test thread sets it while the reader loops on it.
    std::atomic<bool> stop{false};
    // The reader asks for the size and the conflict state without a pause, so its calls fall into
    // every phase of the session: the Sync, the upload and the resends.
    std::thread reader([&] {
        while (!stop) {
            Sync().GetLocalSize(String("saves"));
            Sync().HasConflict(location);
        }
    });
    ASSERT_TRUE(Start(context));
    // An EXPECT lets the test go on after a failure, so the reader is still stopped and joined.
    // Destroying a thread that was not joined would end the program.
    EXPECT_TRUE(RunUntilFinished(context));
    stop = true;
    reader.join();
    // The concurrent queries must not change the course of the session: one upload, then the first
    // Commit and its five resends, with one report for each Commit.
    EXPECT_EQ((Strings{"Sync", "PUT /store/a.sav", "Commit", "Commit", "Commit", "Commit", "Commit", "Commit"}),
              Actions());
    EXPECT_EQ(6u, context.Reports().size());
}

} // namespace
