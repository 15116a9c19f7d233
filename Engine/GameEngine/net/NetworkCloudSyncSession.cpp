// Sync sessions of the cloud locations: the Sync and Commit requests to the
// "cloudsync" service, the transfers between them, conflicts, retries and
// the "cloud sync" event records.

#include "GameEngine/net/NetworkCloudSync.h"

#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/ResourceDirectory_CloudSync.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <rapidjson/document.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// A request of the location is on its way or waits to be resent, or its
// transfers run: a new session or resolution would reset what they use.
bool IsAtWork(const CloudLocation& location) {
    // The pending flag stays set across a wait for credentials and across the delay before a
    // resend, not just while a request travels, so StartSync and ResolveLocationConflict are
    // refused during those gaps as well.
    return location.mbRequestPending || (location.mFlags & CloudLocation::kTransfersRunning);
}

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// Atomic because SetRetryDelayForTests writes it without taking mLock, while SendDueResends reads
// it on the updating thread.
std::atomic<uint32_t> gRetryDelayMilliseconds{NetworkCloudSync::kRetryDelayMilliseconds};

// Service failure codes.
constexpr int64_t kCodeBusy = 1823;
// Both busy codes are handled alike by IsBusyCode. They lead to a resend when they answer a Commit
// and to a failure when they answer another action.
constexpr int64_t kCodeBusyAgain = 1824;
constexpr int64_t kCodeLockout = 1830;
constexpr int64_t kCodeLockoutAgain = 1832;

// Severities passed to the event logger. Bookkeeping values such as the category and the elapsed
// time use the lowest one, while the status value carries the severity of the whole record.
constexpr int32_t kSeverityNone = 0;
constexpr int32_t kSeverityNormal = 10;
constexpr int32_t kSeverityFailure = 20;
constexpr int32_t kSeverityUnexpected = 30;
constexpr int kMergeAppend = 0;
constexpr int kMergeAdd = 2;

// Raw performance counter ticks, not milliseconds. The location's start fields hold such ticks and
// use 0 for "not set".
int64_t Now() {
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return counter;
}

// Ticks divided by ticks per second: a start 25,000,000 ticks ago at a frequency of 10,000,000
// gives 2.5. A frequency of 0 yields 0.0 instead of a division by zero.
double SecondsSince(int64_t start) {
    int64_t frequency = 0;
    Win32::QueryPerformanceFrequency(&frequency);
    return frequency > 0 ? double(Now() - start) / double(frequency) : 0.0;
}

// The integer "code" member of a JSON answer; 0 without one.
int64_t FailureCode(const String& text) {
    // The iterative parse flag keeps deeply nested input from using up the call stack. Text that
    // is not a JSON object, a missing member or a code written as a string all give 0, which
    // matches neither the busy nor the lockout codes, so plain error texts may be passed in too.
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject())
        return 0;
    const rapidjson::Value& object = document;
    const auto found = object.FindMember("code");
    return found != object.MemberEnd() && found->value.IsInt64() ? found->value.GetInt64() : 0;
}

bool IsLockoutCode(int64_t code) { return code == kCodeLockout || code == kCodeLockoutAgain; }
bool IsBusyCode(int64_t code) { return code == kCodeBusy || code == kCodeBusyAgain; }

// True if at least one file waits for one of the given actions. It looks at mPendingAction, not
// mAction, and takes no lock itself, so the caller must hold mLock while the file map is walked.
bool AnyPending(const CloudLocation& location, std::initializer_list<int32_t> actions) {
    for (const auto& [name, file] : location.mFiles)
        for (const int32_t action : actions)
            if (file.mPendingAction == action)
                return true;
    return false;
}

// One "cloud sync" event record. `severity` below 0 takes the status's own.
void WriteRecord(const char* sourceFile, int sourceLine, const CloudLocation& location, const char* status,
                 const String& detail, int32_t severity = -1) {
    // Wrapped in String so that the characters are compared and not the two pointers.
    const bool started = String(status) == NetworkCloudSync::kStatusStarted;
    const bool ordinary = started || String(status) == NetworkCloudSync::kStatusSuccess;
    if (severity < 0)
        severity = ordinary ? kSeverityNormal : kSeverityFailure;
    EventLogger::BeginEvent(sourceFile, sourceLine);
    EventLogger::AddStringValue(Symbol("event category"), "cloud sync", kSeverityNone, kMergeAppend);
    // A "started" record carries no elapsed time because ResetSession has set the start only a
    // moment before.
    if (!started && location.mSyncSessionStart != 0) {
        // Adding 0.5 before the cast rounds to the nearest millisecond: 1.2346 seconds becomes
        // 1234.6, then 1235.1, and is stored as 1235.
        const int64_t milliseconds = int64_t(SecondsSince(location.mSyncSessionStart) * 1000.0 + 0.5);
        EventLogger::AddIntValue(Symbol("ms total elapsed"), milliseconds, kSeverityNone, kMergeAdd);
    }
    EventLogger::AddStringValue(Symbol("cloud location"), location.mName, kSeverityNormal, kMergeAppend);
    EventLogger::AddStringValue(Symbol("cloud sync status"), status, severity, kMergeAppend);
    if (!detail.empty())
        EventLogger::AddStringValue(Symbol("cloud failure detail"), detail, kSeverityNormal, kMergeAppend);
    EventLogger::EndEvent();
}

// A macro so that the file and line in the record are those of the place that reports, not those
// of WriteRecord.
#define CLOUD_SYNC_RECORD(...) WriteRecord(__FILE__, __LINE__, __VA_ARGS__)

} // namespace

// What a finished sync request carries to its completion.
struct NetworkCloudSync::SyncRecord {
    // SendRequest allocates the record and gives it to the HTTP request as user data.
    // OnSyncComplete takes it back, fills in the answer, and Update reads it later under mLock.
    bool mbProcessTransfers = false;
    // Used in both directions: it first builds the request body, then is cleared and parses the
    // answer.
    std::unique_ptr<NetworkDocumentCollection> mpCollection;
    std::vector<String> mNames;
    // Of the answer, once it came.
    int32_t mResponseCode = 0;
    String mTransportError;
};

// One report to a location's callbacks.
struct NetworkCloudSync::Report {
    // The defaults describe a plain successful final report, so callers set just what differs.
    // mbLast turns false when a resend is going to follow.
    bool mbLockout = false;
    bool mbNeedsLocalChanges = false;
    bool mbConflict = false;
    bool mbError = false;
    String mErrorText;
    int64_t mDone = 0;
    int64_t mExpected = 0;
    bool mbLast = true;
};

void NetworkCloudSync::SetRetryDelayForTests(uint32_t milliseconds) {
    // Passing 0 restores the built-in delay, so a test can undo its change without knowing that
    // value.
    gRetryDelayMilliseconds = milliseconds ? milliseconds : kRetryDelayMilliseconds;
}

// Callbacks that run after the caller has returned get this pointer as user data. Interning the
// same name again yields the same element, and the location is then looked up by name, which copes
// with a location that has gone in the meantime.
const String* NetworkCloudSync::InternName(const String& name) { return &*mInternedNames.insert(name).first; }

// ---- Queries ------------------------------------------------------------------

bool NetworkCloudSync::NeedsLocalChanges(CloudLocation& location) {
    // Some callers, such as FinishSyncAnswer, run with mLock already held, so the lock must allow
    // the same thread to enter it again.
    Win32::ScopedLock lock(mLock);
    // The flag latches: once a download or a local deletion has been seen it stays true even if
    // the pending actions change, until ResetSession clears it for the next session.
    if (AnyPending(location, {eCloudFileAction_Download, eCloudFileAction_Delete}))
        location.mbNeedsLocalChanges = true;
    return location.mbNeedsLocalChanges;
}

bool NetworkCloudSync::HasPendingDelete(const CloudLocation& location) const {
    Win32::ScopedLock lock(mLock);
    return AnyPending(location, {eCloudFileAction_Delete});
}

bool NetworkCloudSync::HasPendingDeleteOnServer(const CloudLocation& location) const {
    Win32::ScopedLock lock(mLock);
    return AnyPending(location, {eCloudFileAction_DeleteOnServer});
}

bool NetworkCloudSync::HasConflict(const CloudLocation& location) const {
    Win32::ScopedLock lock(mLock);
    return AnyPending(location, {eCloudFileAction_Conflict});
}

bool NetworkCloudSync::HasError(const CloudLocation& location) const {
    Win32::ScopedLock lock(mLock);
    return AnyPending(location, {eCloudFileAction_Error});
}

// ---- Reports ------------------------------------------------------------------

void NetworkCloudSync::CallReport(CloudLocation& location, const CloudSyncCallbacks& callbacks, const Report& report) {
    // Progress is told first, with its flag set to true to mark the closing call;
    // OnTransferProgress passes false there for the running ones. Both callbacks run while the
    // callers in this code hold mLock.
    if (callbacks.mpProgress)
        callbacks.mpProgress(location, true, report.mDone, report.mExpected, callbacks.mpProgressUserData);
    if (callbacks.mpCompletion)
        callbacks.mpCompletion(location, location.mbSyncSession, report.mbLockout, false, report.mbNeedsLocalChanges,
                               report.mbConflict, report.mbError, report.mErrorText, report.mbLast,
                               callbacks.mpCompletionUserData);
}

void NetworkCloudSync::ReportNotSent(CloudLocation& location, const CloudSyncCallbacks& callbacks, const String& text) {
    // Cleared before the callbacks run, so that IsAtWork does not refuse a new session started
    // from within the completion.
    location.mbRequestPending = false;
    location.mFlags |= CloudLocation::kFailed;
    CLOUD_SYNC_RECORD(location, kStatusFailure, text);
    Report report;
    report.mbLockout = location.mbLockout;
    report.mbError = true;
    report.mErrorText = text;
    CallReport(location, callbacks, report);
}

void NetworkCloudSync::ContinueSession(CloudLocation& location, int32_t action, bool processTransfers,
                                       const CloudSyncCallbacks& callbacks) {
    // Copied: Sync replaces the location's callbacks.
    const CloudSyncCallbacks kept = callbacks;
    // When Sync returns false nothing is on its way, so no answer would ever end the session. The
    // failure therefore has to be reported here.
    if (!Sync(location.mName, action, processTransfers, kept))
        ReportNotSent(location, kept, String(kNotSentError));
}

// ---- Sync and its requests ----------------------------------------------------

bool NetworkCloudSync::StartSync(const String& name, bool syncSession, bool processTransfers,
                                 CloudSyncCallbacks::CompletionFunction completion, void* completionUserData,
                                 CloudSyncCallbacks::ProgressFunction progress, void* progressUserData) {
    // The inner block ends before FlushTransfers, so this call has given up its hold on mLock by
    // the time transfers are queued. A false result means that the given callbacks are not kept
    // informed: the caller has to treat the return value as the outcome.
    bool sent = false;
    {
        Win32::ScopedLock lock(mLock);
        CloudLocation* const location = FindLocation(name);
        if (!location || IsAtWork(*location))
            return false;
        // Must come before Sync: it sets the start flag that BuildRequest writes out, and clears
        // the conflict time that Sync would otherwise add to the new start.
        ResetSession(*location, syncSession);
        CLOUD_SYNC_RECORD(*location, kStatusStarted, String());
        CloudSyncCallbacks callbacks;
        callbacks.mpCompletion = completion;
        callbacks.mpCompletionUserData = completionUserData;
        callbacks.mpProgress = progress;
        callbacks.mpProgressUserData = progressUserData;
        sent = Sync(name, eCloudSyncAction_Sync, processTransfers, callbacks);
    }
    FlushTransfers();
    return sent;
}

// Puts the location back to the state before the first request. Pending actions are dropped,
// because the service's answer decides them anew, but digests and sizes of the files are left
// alone since the comparison with the service rests on them.
void NetworkCloudSync::ResetSession(CloudLocation& location, bool syncSession) {
    location.mSyncSessionStart = Now();
    location.mbStartSyncSession = syncSession;
    location.mbSyncSession = syncSession;
    location.mConflictStart = 0;
    location.mbLockout = false;
    location.mbNeedsLocalChanges = false;
    location.mCommitAttempts = 0;
    location.mFlags &= ~(CloudLocation::kFailed | CloudLocation::kTransferErrorRecorded);
    location.mErrorText.clear();
    // Makes resends scheduled by an earlier session stale; SendDueResends compares this number and
    // drops them.
    ++location.mSessionSerial;
    for (auto& [fileName, file] : location.mFiles) {
        file.mAction = eCloudFileAction_NoAction;
        file.mPendingAction = eCloudFileAction_NoAction;
    }
}

// Sends one request of a session: brings the local state up to date, adjusts the digests for a
// Commit, builds the text and sends it. StartSync enters with Sync, and ContinueSession with
// Commit or Resync. True means that an answer, or the end of an authentication, will follow; false
// means that nothing was sent.
bool NetworkCloudSync::Sync(const String& name, int32_t action, bool processTransfers,
                            const CloudSyncCallbacks& callbacks) {
    Win32::ScopedLock lock(mLock);
    CloudLocation* const location = FindLocation(name);
    if (!location)
        return false;
    // Moving the start forward keeps the elapsed time as it was at the conflict. With a start at
    // tick 1000, a conflict at 5000 and the current tick 9000, the start becomes 5000, so 4000
    // ticks count before and after the wait.
    if (location->mConflictStart != 0) {
        // Waiting for a resolution does not count.
        location->mSyncSessionStart += Now() - location->mConflictStart;
        // Reset so that the next request of the session does not take off the same wait a second
        // time.
        location->mConflictStart = 0;
    }
    // Running transfers still use the callbacks and counters of the location, so this check must
    // stand before they are replaced below.
    if (location->mFlags & CloudLocation::kTransfersRunning)
        return false;
    location->mSyncAction = action;
    location->mCallbacks = callbacks;
    if (!RefreshLocalState(*location, false))
        return false;
    // A Commit describes the state that the preceding steps have reached. Files without work and
    // downloaded files take the server's digest, files to be deleted get an empty one, and the
    // others, such as uploads, keep their own.
    if (action == eCloudSyncAction_Commit) {
        for (auto& [fileName, file] : location->mFiles) {
            // Goes back to the value saved when the Sync request was sent, because a finished
            // transfer may have overwritten mPrevHash in OnTransferComplete.
            file.mPrevHash = file.mSavedPrevHash;
            if (file.mPendingAction == eCloudFileAction_NoAction || file.mPendingAction == eCloudFileAction_Download)
                file.mHash = file.mServerHash;
            else if (file.mPendingAction == eCloudFileAction_Delete)
                file.mHash.clear();
        }
    }
    if (!BuildRequest(*location))
        return false;
    // Cleared only after the text is built, so the first request of a session announces the start
    // and the following ones do not. A resend reuses the finished text and is not affected.
    location->mbStartSyncSession = false;
    return SendSyncRequest(*location, processTransfers);
}

bool NetworkCloudSync::BuildRequest(CloudLocation& location) {
    const int32_t action = location.mSyncAction;
    if (action == eCloudSyncAction_None || location.mType == eCloudLocation_None)
        return false;
    // A file whose local state is not known yet would be described wrongly, so a single one is
    // enough to hold back the whole request.
    for (const auto& [fileName, file] : location.mFiles)
        if (file.mState == eCloudFileState_Unknown)
            return false;
    // A session has to open with a Sync; a Commit or Resync must not carry the start flag.
    if (location.mbStartSyncSession && action != eCloudSyncAction_Sync)
        return false;
    // Counts built requests, not sent ones. A resend goes out with the old text and so repeats its
    // request id.
    ++location.mRequestId;
    // Built by hand: the formatter needs a scratch heap that workers lack.
    String& text = location.mRequestText;
    // The result has the form
    // {"action":"...","start_sync_session":true,...,"requestid":7,"request":{...}}. The location
    // document goes in unquoted, so it must be valid JSON by itself.
    text = "{\"action\":\"";
    text += GetSyncActionName(action);
    text += "\",\"start_sync_session\":";
    text += location.mbStartSyncSession ? "true" : "false";
    text += ",\"disable_sync_lock\":false,\"disable_transactions\":false,\"requestid\":";
    text += std::to_string(location.mRequestId).c_str();
    text += ",\"request\":";
    text += WriteLocationDocument(location);
    location.mRequestText += "}";
    return true;
}

bool NetworkCloudSync::SendSyncRequest(CloudLocation& location, bool processTransfers) {
    return SendRequest(location, processTransfers, true);
}

// Sends mRequestText as it stands, for new requests and for resends. Without a token it starts an
// authentication and returns true although nothing was sent yet; FinishAuthentication then comes
// back here with mayAuthenticate false, which prevents a loop.
bool NetworkCloudSync::SendRequest(CloudLocation& location, bool processTransfers, bool mayAuthenticate) {
    Win32::ScopedLock lock(mLock);
    if (!NetworkDocumentCollection::IsValidDocumentName(location.mName))
        return false;
    if (mayAuthenticate && !WebHeaders::HasToken()) {
        // Parked in the location, because the authentication callback carries nothing but the
        // name.
        location.mbProcessTransfers = processTransfers;
        location.mbRequestPending = true;
        WebCredentials::Upload(&OnAuthenticated, const_cast<String*>(InternName(location.mName)));
        return true;
    }
    String url;
    if (!WebHeaders::BuildServiceURL(eWebService_CloudSync, url))
        return false;
    auto record = std::make_unique<SyncRecord>();
    record->mpCollection = std::make_unique<NetworkDocumentCollection>();
    if (!record->mpCollection->AddDocumentText(location.mName, location.mRequestText))
        return false;
    // The previous digests are kept as the Sync request told them to the service, and the later
    // Commit restores them. Resync leaves the saved values as they are.
    if (location.mSyncAction == eCloudSyncAction_Sync) {
        for (auto& [fileName, file] : location.mFiles)
            file.mSavedPrevHash = file.mPrevHash;
    } else if (location.mSyncAction == eCloudSyncAction_Commit) {
        // Counts resends as well, since they pass through here. FinishSyncAnswer compares the
        // count with kMaxCommitRetryAttempts.
        ++location.mCommitAttempts;
    }
    record->mbProcessTransfers = processTransfers;
    record->mNames.push_back(location.mName);
    HttpHeaderMap headers;
    WebHeaders::AddStandardHeaders(headers);
    const String body = record->mpCollection->CloseBody();
    location.mbRequestPending = true;
    // Ownership of the record passes to the request's user data with release(), and OnSyncComplete
    // deletes it. From here on this method must not use it, which is why the body was taken out
    // above.
    HttpRequest* const request = new HttpRequest(url, String(), &OnSyncComplete, record.release(), HttpMethod::ePost,
                                                 body, kRequestTimeoutSeconds, &headers);
    HttpRequest::Start(request);
    return true;
}

void NetworkCloudSync::OnAuthenticated(const WebCredentialNames&, const String& error, void* userData) {
    NetworkCloudSync* const manager = Get();
    if (!manager)
        return;
    // Just notes the outcome. The location is touched later, when Update processes the step under
    // mLock.
    FinishedStep step;
    step.mpAuthenticated = static_cast<const String*>(userData);
    step.mError = error;
    manager->HandOver(std::move(step));
}

void NetworkCloudSync::OnSyncComplete(HttpRequest* request, void* userData) {
    // Taken over before the manager is checked, so the record is freed even when the manager no
    // longer exists.
    std::shared_ptr<SyncRecord> record(static_cast<SyncRecord*>(userData));
    NetworkCloudSync* const manager = Get();
    if (!manager)
        return;
    // Only the request's own record is written here.
    const HttpResponse& response = request->GetResponse();
    record->mResponseCode = response.mResponseCode;
    record->mTransportError = response.mError;
    NetworkDocumentCollection& documents = *record->mpCollection;
    // Drops the request's own document first. Otherwise it would sit under the same name as the
    // one expected in the answer.
    documents.Clear();
    documents.KeepReceivedInMemory();
    documents.ParseResponse(response.mResult, WebHeaders::GetItemKey(response.mHeaders));
    FinishedStep step;
    step.mpAnswer = std::move(record);
    manager->HandOver(std::move(step));
}

void NetworkCloudSync::HandOver(FinishedStep step) {
    // A lock of its own, so that a network callback does not have to wait while mLock is held for
    // longer work such as reports or parsing.
    Win32::ScopedLock lock(mFinishedLock);
    mFinishedSteps.push_back(std::move(step));
}

// Drives the sessions: it processes the finished steps in the order they arrived, then sends the
// resends that are due, then queues transfers. Without regular calls no answer is handled and no
// retry goes out.
void NetworkCloudSync::Update() {
    std::vector<FinishedStep> steps;
    {
        Win32::ScopedLock lock(mFinishedLock);
        // Swapping keeps the lock short. A step handed over during processing waits for the next
        // Update.
        steps.swap(mFinishedSteps);
    }
    {
        Win32::ScopedLock lock(mLock);
        for (const FinishedStep& step : steps) {
            if (step.mpAnswer)
                FinishSyncRequest(*step.mpAnswer);
            else if (step.mpAuthenticated)
                FinishAuthentication(*step.mpAuthenticated, step.mError);
        }
        SendDueResends();
    }
    FlushTransfers();
}

void NetworkCloudSync::FinishAuthentication(const String& name, const String& error) {
    CloudLocation* const location = FindLocation(name);
    if (!location)
        return;
    if (!error.empty()) {
        // With the flag cleared before the report, the completion may start another session at
        // once.
        location->mbRequestPending = false;
        CLOUD_SYNC_RECORD(*location, kStatusFailure, error);
        Report report;
        report.mbError = true;
        report.mErrorText = error;
        CallReport(*location, location->mCallbacks, report);
    } else if (!SendRequest(*location, location->mbProcessTransfers, false)) {
        // Authenticated, yet still no token: the request goes without
        // one rather than asking again and again.
        ReportNotSent(*location, location->mCallbacks, String(kNotSentError));
    }
}

void NetworkCloudSync::FinishSyncRequest(SyncRecord& record) {
    for (const String& name : record.mNames) {
        // The location may have been removed while its request was travelling; its answer is then
        // dropped.
        CloudLocation* const location = FindLocation(name);
        // A true result asks for a resend. The session number is stored with it, so that the
        // resend can be recognised as belonging to this session when its time comes.
        if (location && FinishSyncAnswer(*location, record))
            mResends.push_back({name, location->mSessionSerial, Now()});
    }
}

void NetworkCloudSync::SendDueResends() {
    const double delay = gRetryDelayMilliseconds.load() / 1000.0;
    // Due entries are moved out before any is sent, because the second loop can run callbacks and
    // must not do so while mResends is being walked.
    std::vector<ScheduledResend> due;
    for (auto it = mResends.begin(); it != mResends.end();) {
        if (SecondsSince(it->mScheduled) >= delay) {
            due.push_back(std::move(*it));
            it = mResends.erase(it);
        } else {
            ++it;
        }
    }
    for (const ScheduledResend& resend : due) {
        CloudLocation* const location = FindLocation(resend.mName);
        // Skips resends whose location is gone or whose session has been replaced by a newer one.
        if (!location || location->mSessionSerial != resend.mSessionSerial)
            continue;
        // The failed attempt was reported already; what the resend is
        // answered decides the next report.
        location->mErrorText.clear();
        location->mFlags &= ~CloudLocation::kFailed;
        // Goes past Sync and BuildRequest on purpose: the text still held in mRequestText is sent
        // again unchanged.
        if (!SendSyncRequest(*location, true))
            ReportNotSent(*location, location->mCallbacks, String(kNotSentError));
    }
}

// Evaluates one answer and decides how the session goes on. After a Sync or Resync without error
// or conflict it starts transfers or moves on to the Commit without a report; a finished Commit,
// an error or a conflict is reported. Returns true only if the same request has to be resent
// later.
bool NetworkCloudSync::FinishSyncAnswer(CloudLocation& location, SyncRecord& record) {
    location.mbRequestPending = false;
    // A copy, because ContinueSession or a callback may replace the location's callbacks while
    // they are still needed here.
    const CloudSyncCallbacks callbacks = location.mCallbacks;
    Report report;
    if (record.mResponseCode != 200) {
        report.mbError = true;
        // Code 0 with a transport error reports that error's text. Otherwise the number is shown,
        // so a 503 gives "HTTP status 503" and a 0 without any text gives "HTTP status 0".
        report.mErrorText = record.mResponseCode == 0 && !record.mTransportError.empty()
                                ? record.mTransportError
                                : String(("HTTP status " + std::to_string(record.mResponseCode)).c_str());
        location.mRequestText.clear();
        CLOUD_SYNC_RECORD(location, kStatusFailure, report.mErrorText);
        CallReport(location, callbacks, report);
        return false;
    }
    const NetworkDocumentCollection& documents = *record.mpCollection;
    const NetworkDocument* const document = documents.FindDocument(location.mName);
    // Accepts just a document that came with the answer; a reply with status 200 that does not
    // contain this location ends the session as an error.
    if (!document || !document->IsIncoming()) {
        report.mbError = true;
        report.mErrorText = kNoDocumentError;
        location.mRequestText.clear();
        CLOUD_SYNC_RECORD(location, kStatusFailure, report.mErrorText);
        CallReport(location, callbacks, report);
        return false;
    }

    bool retry = false;
    String stepError;
    // The service answered but refused this document. Its text may hold a JSON failure code that
    // separates busy, lockout and other failures.
    if (document->IsFailed()) {
        location.mErrorText = document->mError;
        location.mFlags |= CloudLocation::kFailed;
        String text;
        documents.ReadDocument(location.mName, text);
        const int64_t code = FailureCode(text);
        const bool commit = location.mSyncAction == eCloudSyncAction_Commit;
        // The first send has already raised the count to 1. If the limit were 3, busy answers to
        // sends 1, 2 and 3 would each bring a resend and the fourth would fail, four sends in all.
        // Busy answers to other actions are not retried.
        if (IsBusyCode(code) && commit && location.mCommitAttempts <= kMaxCommitRetryAttempts) {
            retry = true;
            // The resend is still this session's request.
            location.mbRequestPending = true;
            CLOUD_SYNC_RECORD(location, kStatusRetrying, location.mErrorText);
        } else if (IsLockoutCode(code)) {
            // Kept in the location, not just in this report, so later reports of the session
            // mention the lockout too. ResetSession clears it.
            location.mbLockout = true;
            CLOUD_SYNC_RECORD(location, kStatusLockout, location.mErrorText);
        } else {
            CLOUD_SYNC_RECORD(location, kStatusFailure, location.mErrorText,
                              IsBusyCode(code) && !commit ? kSeverityUnexpected : -1);
        }
        // A retry still needs the text, because SendDueResends sends it again as it is.
        if (!retry)
            location.mRequestText.clear();
    } else {
        location.mRequestText.clear();
        String text;
        stepError = documents.ReadDocument(location.mName, text);
        if (stepError.empty()) {
            // Fills the file records with the service's view, including the pending actions on
            // which all later decisions rest. StartTransfers refuses to work until
            // kServerViewValid is set after this.
            if (ParseLocationDocument(location, text, false)) {
                location.mFlags &= ~CloudLocation::kFailed;
                location.mFlags |= CloudLocation::kServerViewValid;
                // Gone from the service: no digest of it is kept.
                for (auto& [fileName, file] : location.mFiles)
                    if (file.mPendingAction == eCloudFileAction_Deleted ||
                        file.mPendingAction == eCloudFileAction_Delete)
                        file.mServerHash.clear();
            } else {
                stepError = kParseError;
                location.mFlags |= CloudLocation::kFailed;
            }
        }
        if (record.mbProcessTransfers && !(location.mFlags & CloudLocation::kFailed) &&
            (location.mFlags & CloudLocation::kTransfersNeeded)) {
            // True does not have to mean that transfers run: with a conflict, or with nothing but
            // deletions, none are queued. The code then goes on below and reports or commits by
            // itself.
            if (!StartTransfers(location.mName, callbacks, false)) {
                stepError = kProcessError;
                location.mFlags |= CloudLocation::kFailed;
            } else if (location.mFlags & CloudLocation::kTransfersRunning) {
                // The last transfer reports.
                return false;
            }
        }
        if (!stepError.empty())
            CLOUD_SYNC_RECORD(location, kStatusFailure, stepError);
    }

    // Collected after the transfer step, so that errors from it are included. The call also
    // latches the location's flag.
    report.mbNeedsLocalChanges = NeedsLocalChanges(location);
    report.mbConflict = HasConflict(location);
    // A retried Commit counts as an error here as well, since kFailed and the error text are set.
    // The caller gets that report with mbLast false and should expect another one.
    report.mbError = (location.mFlags & (CloudLocation::kFailed | CloudLocation::kTransferErrorRecorded)) ||
                     !location.mErrorText.empty() || HasError(location) || !stepError.empty();
    report.mErrorText = stepError.empty() ? location.mErrorText : stepError;
    report.mbLockout = location.mbLockout;
    report.mbLast = !retry;
    // Checked before the error, so the waiting time is noted even when both are present. The
    // session then rests until ResolveLocationConflict or a new session.
    if (report.mbConflict) {
        location.mConflictStart = Now();
    } else if (!report.mbError) {
        // No report at this point: the caller hears from the session again when the Commit is
        // answered or cannot be sent.
        if (location.mSyncAction == eCloudSyncAction_Sync || location.mSyncAction == eCloudSyncAction_Resync) {
            ContinueSession(location, eCloudSyncAction_Commit, record.mbProcessTransfers, callbacks);
            return false;
        }
        if (location.mSyncAction == eCloudSyncAction_Commit)
            FinishCommit(location);
    }
    CallReport(location, callbacks, report);
    return retry;
}

// Turns the committed state into the base for the next session. A file whose server digest is "B"
// and previous digest "A" now has "B" as previous; deleted files lose theirs, so they do not look
// like known files next time.
void NetworkCloudSync::FinishCommit(CloudLocation& location) {
    for (auto& [fileName, file] : location.mFiles) {
        if (file.mPendingAction == eCloudFileAction_NoAction)
            file.mPrevHash = file.mServerHash;
        else if (file.mPendingAction == eCloudFileAction_Delete || file.mPendingAction == eCloudFileAction_Deleted)
            file.mPrevHash.clear();
    }
    // Must follow the loop above, because the document is written from the updated records.
    SaveManifestText(location, WriteLocationDocument(location));
    ApplyLocalChanges(location);
    // With no action set, BuildRequest refuses until the next Sync call names one.
    location.mSyncAction = eCloudSyncAction_None;
    CLOUD_SYNC_RECORD(location, kStatusSuccess, String());
}

// ---- Transfers ----------------------------------------------------------------

bool NetworkCloudSync::StartTransfers(const String& name, const CloudSyncCallbacks& callbacks, bool resolving) {
    Win32::ScopedLock lock(mLock);
    CloudLocation* const found = FindLocation(name);
    if (!found)
        return false;
    CloudLocation& location = *found;
    // Needs a valid view of the service and no earlier failure; a second batch would also
    // overwrite the counters of the running one.
    if ((location.mFlags & (CloudLocation::kTransfersRunning | CloudLocation::kFailed)) ||
        !(location.mFlags & CloudLocation::kServerViewValid))
        return false;
    if (!(location.mFlags & CloudLocation::kTransfersNeeded))
        return false;
    if (AnyPending(location, {eCloudFileAction_Error}))
        return false;
    const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(location.mConcreteLocationName);
    NetworkCloudSyncFileManager* const files = NetworkCloudSyncFileManager::Get();
    const Ptr<ResourceConcreteLocation> downloads = files ? files->GetRootLocation() : nullptr;
    if (!root || !files)
        return false;
    // The content types depend on the file manager's own root location, whereas other types can go
    // on without it.
    const bool content = location.mType == eCloudLocation_ContentPatch || location.mType == eCloudLocation_ContentDlc;
    if (content && !downloads)
        return false;

    location.mTransfersLeft = 0;
    location.mBytesExpected = 0;
    location.mCurrentTransferDone = 0;
    // One open conflict holds back the transfers of the whole location, not just those of the file
    // concerned.
    const bool conflict = AnyPending(location, {eCloudFileAction_Conflict});
    if (!conflict) {
        const String* const locationName = InternName(location.mName);
        for (auto& [fileName, file] : location.mFiles) {
            const int32_t action = file.mPendingAction;
            if (action == eCloudFileAction_Upload || action == eCloudFileAction_Download) {
                ++location.mTransfersLeft;
                // Uploads count in full, downloads by what is still missing: a server size of 1000
                // with 400 bytes present adds 600. OnTransferProgress counts in the same way, so
                // done and expected stay comparable.
                location.mBytesExpected += action == eCloudFileAction_Upload ? file.mSize : file.mServerSize - file.mSize;
                NetworkCloudSyncFileManager::TransferRequest request;
                // A copy: the transfer updates its own record, and OnTransferComplete brings the
                // results back.
                request.mFile = file;
                request.mDescription.mType = location.mType;
                // The error mark of an earlier batch is left out of the description, since the
                // location itself drops it only after this loop.
                request.mDescription.mFlags = location.mFlags & ~CloudLocation::kTransferErrorRecorded;
                request.mLocationName = root->GetName();
                request.mpCompletion = &OnTransferComplete;
                request.mpProgress = &OnTransferProgress;
                request.mpUserData = const_cast<String*>(locationName);
                mTransfersToQueue.push_back(request);
            } else if (action == eCloudFileAction_Delete && downloads && IsSafeResourceFileName(fileName)) {
                // The stream is let go at the end of the block, which leaves an empty file with
                // the prefix and the file's name. The deletion itself does not happen here.
                Ptr<DataStream> marker;
                downloads->Create(marker, String(kDeletingMarkerPrefix) + fileName, kResourceOpenWrite);
            }
        }
    }
    location.mFlags &= ~CloudLocation::kTransferErrorRecorded;
    location.mBytesDone = 0;
    location.mCallbacks = callbacks;
    // From here the batch ends through OnTransferComplete and FinishTransfers, and a true result
    // means that a report comes later.
    if (location.mTransfersLeft > 0) {
        location.mFlags |= CloudLocation::kTransfersRunning | CloudLocation::kTransfersNeeded;
        return true;
    }
    location.mFlags &= ~(CloudLocation::kTransfersRunning | CloudLocation::kTransfersNeeded);
    // In an ordinary session FinishSyncAnswer continues after this return. A resolution has no
    // such caller, so the next request is sent from here.
    if (!resolving || conflict)
        return true;
    if (AnyPending(location, {eCloudFileAction_DeleteOnServer})) {
        // A resolution finished without an error: on with a Resync.
        constexpr bool kLockout = false, kError = false, kLastReport = true, kNeedsLocal = false, kConflict = false;
        OnResolveComplete(location, kLockout, kError, String(), kLastReport, kNeedsLocal, kConflict);
    }
    else
        ContinueSession(location, eCloudSyncAction_Commit, true, callbacks);
    return true;
}

// Adds the bytes since the last call to the location's total and hands on the answer of the
// progress callback. Without a manager, location, file record or callback the answer is false.
bool NetworkCloudSync::OnTransferProgress(void* userData, CloudFileInfo& file, int64_t done, int64_t total) {
    NetworkCloudSync* const manager = Get();
    if (!manager)
        return false;
    Win32::ScopedLock lock(manager->mLock);
    CloudLocation* const location = manager->FindLocation(*static_cast<const String*>(userData));
    if (!location)
        return false;
    if (location->mFiles.find(file.mFileName) == location->mFiles.end())
        return false;
    // `total` covers just the missing part of a download. With a server size of 1000, a total of
    // 600 and 200 done, the size becomes 600; if it was 400 before, the location gains 200 bytes.
    if (file.mPendingAction == eCloudFileAction_Download) {
        // The running size goes into the transfer's own copy: the records
        // change only on the main thread.
        const int64_t size = file.mServerSize - (total - done);
        location->mBytesDone += size - file.mSize;
        file.mSize = size;
    } else {
        // Uploads report a running sum, so just the difference counts: 300 after 100 adds 200. The
        // previous value is held once per location, which requires its transfers to report one
        // after the other.
        location->mBytesDone += done - location->mCurrentTransferDone;
    }
    location->mCurrentTransferDone = done;
    const CloudSyncCallbacks& callbacks = location->mCallbacks;
    return callbacks.mpProgress && callbacks.mpProgress(*location, false, location->mBytesDone,
                                                        location->mBytesExpected, callbacks.mpProgressUserData);
}

void NetworkCloudSync::OnTransferComplete(CloudFileInfo& file, const String& result,
                                          const NetworkCloudSyncFileManager::TransferState& state, void* userData) {
    NetworkCloudSync* const manager = Get();
    if (!manager)
        return;
    {
        Win32::ScopedLock lock(manager->mLock);
        CloudLocation* const location = manager->FindLocation(*static_cast<const String*>(userData));
        // A completion that arrives when the count is already 0 is ignored; otherwise the count
        // would go below zero and the batch might end twice.
        if (!location || location->mTransfersLeft <= 0)
            return;
        // The file may have left the map during the transfer. Its result is then not stored, but
        // it still counts as finished below.
        const auto record = location->mFiles.find(file.mFileName);
        if (!result.empty()) {
            // Keeps the first error of a batch, as later ones are often consequences of it.
            if (!(location->mFlags & CloudLocation::kTransferErrorRecorded))
                location->mErrorText = result;
            location->mFlags |= CloudLocation::kTransferErrorRecorded;
            // A lockout code can stand in the transfer's response or in the result text, so both
            // are searched.
            if (IsLockoutCode(FailureCode(state.mResult)) || IsLockoutCode(FailureCode(result)))
                location->mbLockout = true;
        } else if (record != location->mFiles.end()) {
            // What the file manager learnt about the file.
            record->second.mHash = file.mHash;
            record->second.mPrevHash = file.mPrevHash;
            record->second.mServerHash = file.mServerHash;
            record->second.mSize = file.mSize;
        }
        location->mCurrentTransferDone = 0;
        // Failed transfers count down too, so the batch ends even if all of them fail.
        if (--location->mTransfersLeft == 0)
            manager->FinishTransfers(*location);
    }
    manager->FlushTransfers();
}

void NetworkCloudSync::FinishTransfers(CloudLocation& location) {
    // Must happen first: Sync refuses while kTransfersRunning is set, and the Commit below would
    // not be sent.
    location.mFlags &= ~(CloudLocation::kTransfersRunning | CloudLocation::kTransfersNeeded);
    if (location.mpView)
        location.mpView->ForgetLocation();
    const CloudSyncCallbacks callbacks = location.mCallbacks;
    Report report;
    report.mbLockout = location.mbLockout;
    report.mbError = (location.mFlags & (CloudLocation::kFailed | CloudLocation::kTransferErrorRecorded)) ||
                     !location.mErrorText.empty() || HasError(location);
    report.mbConflict = HasConflict(location);
    report.mDone = location.mBytesDone;
    report.mExpected = location.mBytesExpected;
    // An error outranks conflict and lockout. If there is none of the three, the session goes on
    // to the Commit and the report waits for its answer.
    if (report.mbError) {
        report.mErrorText = location.mErrorText;
        CLOUD_SYNC_RECORD(location, location.mbLockout ? kStatusLockout : kStatusFailure, location.mErrorText);
    } else if (report.mbConflict || location.mbLockout) {
        report.mbNeedsLocalChanges = NeedsLocalChanges(location);
        if (location.mbLockout)
            CLOUD_SYNC_RECORD(location, kStatusLockout, String());
        if (report.mbConflict)
            location.mConflictStart = Now();
    } else {
        ContinueSession(location, eCloudSyncAction_Commit, true, callbacks);
        return;
    }
    CallReport(location, callbacks, report);
}

void NetworkCloudSync::FlushTransfers() {
    // Emptied by the swap before anything is queued, so a nested call through OnTransferComplete
    // finds no request twice and the recursion ends. The file manager is called after this method
    // has released mLock.
    std::vector<NetworkCloudSyncFileManager::TransferRequest> requests;
    {
        Win32::ScopedLock lock(mLock);
        requests.swap(mTransfersToQueue);
    }
    NetworkCloudSyncFileManager* const files = NetworkCloudSyncFileManager::Get();
    for (const auto& request : requests) {
        if (files) {
            files->QueueTransfer(request);
            continue;
        }
        // Without the file manager the transfer fails at once.
        NetworkCloudSyncFileManager::TransferState state;
        // The completion takes a changeable record, while the request is constant here. Reporting
        // each failure brings mTransfersLeft down to 0, so the location does not stay marked as
        // running.
        CloudFileInfo file = request.mFile;
        OnTransferComplete(file, String(NetworkCloudSyncFileManager::kNotStarted), state, request.mpUserData);
    }
}

// ---- Conflicts ----------------------------------------------------------------

bool NetworkCloudSync::ResolveLocationConflict(const String& name, bool keepLocal,
                                               CloudSyncCallbacks::CompletionFunction completion, void* userData) {
    // Gives every conflict that can be decided a plain action, then starts the transfers under the
    // new callbacks. False means that nothing was started and the completion given here is not
    // kept for it.
    bool started = false;
    {
        Win32::ScopedLock lock(mLock);
        CloudLocation* const location = FindLocation(name);
        if (!location || IsAtWork(*location))
            return false;
        int32_t resolved = 0;
        for (auto& [fileName, file] : location->mFiles) {
            if (file.mPendingAction != eCloudFileAction_Conflict)
                continue;
            // The URLs in the service's answer show which directions are open for a file, and
            // together with the digests they show on which side it is missing.
            const bool upload = !file.mUploadURL.empty();
            const bool download = !file.mDownloadURL.empty();
            int32_t action;
            if (upload && download) {
                // Both sides have the file, so the choice decides which copy replaces the other.
                action = keepLocal ? eCloudFileAction_Upload : eCloudFileAction_Download;
            } else if (upload && file.mServerHash.empty()) {
                // No server digest means the file is gone from the service: keeping the local side
                // uploads it again, the other choice deletes it locally.
                action = keepLocal ? eCloudFileAction_Upload : eCloudFileAction_Delete;
            } else if (!upload && download && file.mHash.empty()) {
                // The reverse case, with the file missing locally: keeping the local side means
                // deleting it on the server.
                action = keepLocal ? eCloudFileAction_DeleteOnServer : eCloudFileAction_Download;
                // With the server's digest as the previous one and an empty local digest, the
                // record reads as a file that was in step and then deleted locally.
                if (keepLocal)
                    file.mPrevHash = file.mServerHash;
            } else {
                // Other combinations cannot be decided by this choice and remain a conflict.
                continue;
            }
            file.mPendingAction = action;
            file.mAction = action;
            // The whole file is fetched anew. With size 0, a server size of 1000 counts as 1000
            // expected bytes.
            if (action == eCloudFileAction_Download)
                file.mSize = 0;
            ++resolved;
        }
        if (resolved == 0)
            return false;
        // StartTransfers refuses a failed location and one without needed transfers, and the
        // earlier stop at the conflict has left the flags in such a state.
        location->mFlags &= ~CloudLocation::kFailed;
        location->mFlags |= CloudLocation::kTransfersNeeded;
        // The session's own progress callback belonged to the report that
        // ended it at the conflict; the resolution reports completions only.
        CloudSyncCallbacks given;
        given.mpCompletion = completion;
        given.mpCompletionUserData = userData;
        CloudSyncCallbacks callbacks = given;
        const bool deleteOnServer = AnyPending(*location, {eCloudFileAction_DeleteOnServer});
        // Deletions on the server need a further Resync after the transfers. The caller's
        // completion is therefore set aside and ResolveCompletion takes its place; when the upload
        // and download part has been committed, it leads to OnResolveComplete, which starts the
        // Resync.
        if (deleteOnServer) {
            mConflictCallbacks[name] = given;
            callbacks.mpCompletion = &ResolveCompletion;
            callbacks.mpCompletionUserData = const_cast<String*>(InternName(name));
        }
        started = StartTransfers(name, callbacks, true);
        // A resolution that did not start must not leave an entry behind that a later report could
        // find.
        if (!started)
            mConflictCallbacks.erase(name);
    }
    FlushTransfers();
    return started;
}

void NetworkCloudSync::ResolveCompletion(CloudLocation& location, bool, bool lockout, bool, bool needsLocalChanges,
                                         bool conflict, bool error, const String& errorText, bool lastReport,
                                         void*) {
    // The location itself serves as the key to the stored callbacks, so the user data is not
    // needed.
    if (NetworkCloudSync* const manager = Get())
        manager->OnResolveComplete(location, lockout, error, errorText, lastReport, needsLocalChanges, conflict);
}

void NetworkCloudSync::OnResolveComplete(CloudLocation& location, bool lockout, bool error, const String& errorText,
                                         bool lastReport, bool needsLocalChanges, bool conflict) {
    Win32::ScopedLock lock(mLock);
    // No entry means that the outcome has been handed on already or that no resolution is waiting.
    const auto found = mConflictCallbacks.find(location.mName);
    if (found == mConflictCallbacks.end())
        return;
    // A copy, because the entry is erased before the callbacks are used.
    const CloudSyncCallbacks kept = found->second;
    // A conflict again is handed on too: a Resync would only meet it again.
    if (error || conflict) {
        if (error)
            CLOUD_SYNC_RECORD(location, lockout ? kStatusLockout : kStatusFailure, errorText);
        // A report that announces a retry keeps the entry, since the next answer needs it. The
        // last one erases it before calling out, so the completion can start a new resolution of
        // the same location.
        if (lastReport)
            mConflictCallbacks.erase(found);
        if (kept.mpCompletion)
            kept.mpCompletion(location, location.mbSyncSession, lockout, false, needsLocalChanges, conflict, error,
                              errorText, lastReport, kept.mpCompletionUserData);
        return;
    }
    // Erased before the Resync, whose reports go straight to the caller's own callbacks. When it
    // is answered without error or conflict, FinishSyncAnswer follows it with a Commit.
    mConflictCallbacks.erase(found);
    ContinueSession(location, eCloudSyncAction_Resync, true, kept);
}
