#pragma once

// The cloud sync: named sets of files, the cloud locations, kept in step with
// the web service. Each location keeps one record per file and a local
// manifest "<name>.mft" in "<CloudUser>/", which holds the same JSON location
// document that every sync request sends. Locations are shown to the
// resource system as read-only directory views (ResourceDirectory_CloudSync).
//
// Everything the service names (file names, digests) is checked before it
// reaches a record: a file name must be a plain name inside the location, a
// digest 32 lower-case hex digits. Cloud and downloaded folders are
// data-only: they may hold data, never code that runs.
//
// Threads: the locations and their file records change on the main thread.
// An HTTP worker that finishes a sync request or an authentication only
// hands it over (under a small lock of its own); the main thread's
// per-frame Update then reads the answer into the records, applies the
// local changes, writes the manifest, reports to the callbacks and sends
// the resends whose delay has passed. The file manager's completions come
// in its own per-frame Update. The one recursive manager lock still guards
// every public operation: other threads may read a location while they
// hold GetLock(), refresh its local sizes and digests (RefreshLocalState,
// GetLocalSize), and the transfer workers' progress reports count bytes
// under it; none of these adds, drops or renames a record or changes a
// pending action, which the directory views read without the lock.
// Completion callbacks run on the main thread, the progress callbacks of a
// running transfer on its worker; both with the lock held, so they must not
// block (the script layer's callbacks only queue work or store counts).

// A sync session (StartSync) reports to its completion callback until the
// report whose `lastReport` is true; nothing of that session reaches its
// callbacks or user data after that one. A failed Commit that will be
// resent reports with error set and `lastReport` false. A session whose
// StartSync (or ResolveLocationConflict) answered true gives exactly one
// last report; one that answered false reports nothing. A sync session's
// reports come in frame steps after StartSync returned (an authentication
// that fails at once too); a resolution with nothing to transfer goes on at
// once, so its reports may come before ResolveLocationConflict returns.
//
// A location found (FindLocation) is read off the main thread only while
// GetLock() is held. Shutdown runs once no HTTP request of the manager is
// left; answers that arrived but were not yet taken by Update are dropped.

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/net/NetworkCloudSyncFileManager.h"

#include "Platform/win32/Win32.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class HttpRequest;
class ResourceDirectory;
class ResourceDirectory_CloudSync;
struct CloudLocation;

using CloudFileMap = Map<String, NetworkCloudSyncFileManager::CloudFileInfo>;
using WebCredentialNames = Set<String, std::less<String>>;

// What a location's current request asks of the service.
enum CloudSyncAction : int32_t {
    eCloudSyncAction_None = 0,
    eCloudSyncAction_Sync = 1,
    eCloudSyncAction_Resync = 2,
    eCloudSyncAction_Commit = 3,
};

struct CloudSyncCallbacks {
    // True cancels the running transfers.
    using ProgressFunction = bool (*)(CloudLocation& location, bool finished, int64_t done, int64_t expected,
                                      void* userData);
    // `cancelled` is always false. `lastReport` is true on the session's
    // final report: after it the manager never uses these callbacks or
    // their user data again, so the caller may free them there.
    using CompletionFunction = void (*)(CloudLocation& location, bool syncSession, bool lockout, bool cancelled,
                                        bool needsLocalChanges, bool conflict, bool error, const String& errorText,
                                        bool lastReport, void* userData);

    ProgressFunction mpProgress = nullptr;
    void* mpProgressUserData = nullptr;
    CompletionFunction mpCompletion = nullptr;
    void* mpCompletionUserData = nullptr;
};

struct CloudLocation {
    static constexpr uint32_t kServerViewValid = 1;
    static constexpr uint32_t kTransfersNeeded = 2;
    static constexpr uint32_t kFailed = 4;
    static constexpr uint32_t kTransfersRunning = 8;
    static constexpr uint32_t kTransferErrorRecorded = CloudTransferDescription::kTransferErrorFlag;

    CloudLocation();
    ~CloudLocation();
    CloudLocation(const CloudLocation& other);
    CloudLocation& operator=(const CloudLocation& other);

    String mName;
    Symbol mConcreteLocationName;  // the root it syncs
    int32_t mRequestId = 0;
    int32_t mErrorCount = 0;
    int32_t mConflictCount = 0;
    int32_t mCommitAttempts = 0;
    CloudFileMap mFiles;
    uint32_t mFlags = 0;
    String mErrorText;
    int64_t mSyncSessionStart = 0;
    int64_t mConflictStart = 0;
    int32_t mSyncAction = eCloudSyncAction_None;
    int32_t mType = eCloudLocation_None;
    Ptr<ResourceDirectory_CloudSync> mpView;
    bool mbRegistered = false;  // the view was handed to the resource framer
    bool mbLockout = false;
    bool mbNeedsLocalChanges = false;
    bool mbStartSyncSession = false;
    bool mbSyncSession = false;
    bool mbProcessTransfers = false;
    CloudSyncCallbacks mCallbacks;
    int32_t mTransfersLeft = 0;
    int64_t mBytesExpected = 0;
    int64_t mBytesDone = 0;
    String mRequestText;
    // A sync request of this location is on its way or a resend of it is
    // waiting; a new session does not start meanwhile.
    bool mbRequestPending = false;
    // Grows with every StartSync; a resend of an older session is dropped.
    uint32_t mSessionSerial = 0;
    // The bytes the running upload has reported so far.
    int64_t mCurrentTransferDone = 0;
    // The name patterns it was registered with; a file the service names
    // must match one of them (none registered: any plain name).
    Set<String, String::LessThan> mNamePatterns;
};

class NetworkCloudSync {
public:
    // Names of the location types, the file actions, the local file states
    // and the sync actions; the empty text for a value without a name.
    static const char* GetTypeName(int32_t type);
    static const char* GetFileActionName(int32_t action);
    static const char* GetFileStateName(int32_t state);
    static const char* GetSyncActionName(int32_t action);
    // 0 for a text that names none.
    static int32_t ParseTypeName(const String& name);
    static int32_t ParseFileActionName(const String& name);

    // Where the manifests live, and the cloud space below it.
    static constexpr const char kCloudUserName[] = "<CloudUser>/";
    static constexpr const char kCloudUserSpaceName[] = "<CloudUserSpace>/";
    static constexpr const char kToolName[] = "<Tool>/";
    static constexpr const char kManifestExtension[] = ".mft";
    static constexpr const char kNetFolderName[] = "Net/";
    // Marks a file of the location's root as to be deleted by the next
    // local changes; kept in the file manager's root.
    static constexpr const char kDeletingMarkerPrefix[] = "CLOUDSYNC_DELETING_";

    // Makes the manager when missing, then mounts the roots and loads the
    // manifests (MountCloudRoots); again only mounts and loads.
    static void Initialize();
    // Detaches every view, drops the kept callbacks, both folders and the
    // locations, then the manager.
    static void Shutdown();
    static NetworkCloudSync* Get();
    static bool Exists();

    // Start-up and shutdown steps of the engine, under their step names.
    static void StartUserSpaceServices();
    static void ShutdownFileManager();
    static void ShutdownSession();
    static bool HasSession() { return Exists(); }

    // Over the platform's save folder of this program.
    void MountCloudRoots();
    // "<CloudUser>/" over `saveFolder`, "<CloudUserSpace>/" over its "Net/"
    // folder (both data-only), the file manager, then every "*.mft"
    // manifest of the save folder as a location. Without a folder only the
    // file manager starts.
    void MountCloudRootsAt(const String& saveFolder);

    // Registers or refreshes a location; false when its root is missing or
    // the name is no plain file name.
    bool RegisterLocation(const String& name, int32_t type, const Set<String, String::LessThan>& patterns);
    CloudLocation* FindLocation(const String& name);
    bool HasLocation(const String& name) { return FindLocation(name) != nullptr; }
    // Recomputes every file's local data; false when the root is missing.
    bool RefreshLocalState(CloudLocation& location, bool keepHashes);
    // The sum of the files' local sizes; 0 for an unknown name.
    int64_t GetLocalSize(const String& name);
    // The cloud space's path when the file manager's root is that space;
    // else empty (this platform names no content folder).
    String GetPatchPath();
    // True also for an unknown name.
    bool EraseLocation(const String& name);
    bool RegisterDirectory(CloudLocation& location);
    void RegisterAllDirectories();

    // The location document: written without spaces, read from a service
    // answer or a local manifest. A document that fails a check changes
    // nothing in the location.
    static String WriteLocationDocument(const CloudLocation& location);
    static bool ParseLocationDocument(CloudLocation& location, const String& text, bool localManifest);

    // The manifest of the location in "<CloudUser>/". Loading deletes a
    // manifest that exists but is empty or cannot be read; saving replaces
    // the old one only once the new one is complete.
    static bool LoadManifestText(const CloudLocation& location, String& out);
    static bool SaveManifestText(const CloudLocation& location, const String& text);

    // Moves the downloaded files into the location's root and carries out
    // the marked deletions, then drops every marker.
    void ApplyLocalChanges(CloudLocation& location);

    // ---- Sync sessions ------------------------------------------------------

    // "cloud sync" event record statuses.
    static constexpr const char kStatusStarted[] = "started";
    static constexpr const char kStatusSuccess[] = "success";
    static constexpr const char kStatusRetrying[] = "retrying";
    static constexpr const char kStatusFailure[] = "failure";
    static constexpr const char kStatusLockout[] = "failure (lockout)";
    // Failure texts of the session steps.
    static constexpr const char kNoDocumentError[] = "NoDocument";
    static constexpr const char kParseError[] = "ParseError";
    static constexpr const char kProcessError[] = "ProcessError";
    // A session step that could not go on (a request that could not be
    // built or sent) reports this text as its last report.
    static constexpr const char kNotSentError[] = "NotSent";

    static constexpr int32_t kRequestTimeoutSeconds = 10;
    // A failed Commit is resent while the commit attempts are at most this.
    static constexpr int32_t kMaxCommitRetryAttempts = 5;
    // A resend goes with the first Update after this delay.
    static constexpr uint32_t kRetryDelayMilliseconds = 1000;
    // Tests change the wait before a resend, also of one already
    // scheduled; 0 restores the default.
    static void SetRetryDelayForTests(uint32_t milliseconds);

    // Resets the location's session state, writes "started" and runs a
    // Sync. False for an unknown location, one whose sync request is still
    // pending, and when Sync is false; then no callback is ever called.
    bool StartSync(const String& name, bool syncSession, bool processTransfers,
                   CloudSyncCallbacks::CompletionFunction completion, void* completionUserData,
                   CloudSyncCallbacks::ProgressFunction progress, void* progressUserData);
    // True when a request was sent or an authentication started. False for
    // an unknown location, while transfers run, without the root, or when
    // the request cannot be built or sent.
    bool Sync(const String& name, int32_t action, bool processTransfers, const CloudSyncCallbacks& callbacks);
    // True when sent or deferred behind an authentication.
    bool SendSyncRequest(CloudLocation& location, bool processTransfers);
    // The completion of a sync request, on the HTTP worker: reads the
    // answer into the request's `record` and hands it to Update.
    static void OnSyncComplete(HttpRequest* request, void* record);
    // Main thread, once per frame: finishes the sync requests and
    // authentications that came back, then sends the due resends.
    void Update();
    // True when transfers were queued or nothing more was needed.
    bool StartTransfers(const String& name, const CloudSyncCallbacks& callbacks, bool resolving);
    // The file manager's callbacks; `userData` names the location.
    static bool OnTransferProgress(void* userData, NetworkCloudSyncFileManager::CloudFileInfo& file, int64_t done, int64_t total);
    static void OnTransferComplete(NetworkCloudSyncFileManager::CloudFileInfo& file, const String& result,
                                   const NetworkCloudSyncFileManager::TransferState& state, void* userData);
    // Decides every conflicting file by the keep-local flag and goes on
    // with the transfers. False when the location is unknown, no conflict
    // could be resolved or the transfers could not start; then no callback
    // is ever called.
    bool ResolveLocationConflict(const String& name, bool keepLocal, CloudSyncCallbacks::CompletionFunction completion,
                                 void* userData);

    // Whether any file's pending action is download or delete; a true
    // answer also sets the sticky needs-local-changes flag, which is
    // answered.
    bool NeedsLocalChanges(CloudLocation& location);
    bool HasPendingDelete(const CloudLocation& location) const;
    bool HasPendingDeleteOnServer(const CloudLocation& location) const;
    bool HasConflict(const CloudLocation& location) const;
    bool HasError(const CloudLocation& location) const;

    // The manager lock, for callers that read locations across threads.
    Win32::CriticalSection& GetLock() { return mLock; }

    const Map<String, CloudLocation>& GetLocations() const { return mLocations; }
    const String& GetUserSpacePath() const { return mUserSpacePath; }

private:
    NetworkCloudSync();
    ~NetworkCloudSync();
    NetworkCloudSync(const NetworkCloudSync&) = delete;
    NetworkCloudSync& operator=(const NetworkCloudSync&) = delete;

    bool LoadFromManifest(CloudLocation& location);

    struct SyncRecord;
    struct Report;
    // A stable pointer naming the location, kept until shutdown.
    const String* InternName(const String& name);
    void ResetSession(CloudLocation& location, bool syncSession);
    bool BuildRequest(CloudLocation& location);
    // Without `mayAuthenticate` a missing token does not start another
    // authentication.
    bool SendRequest(CloudLocation& location, bool processTransfers, bool mayAuthenticate);
    // A sync request or an authentication that finished on a worker.
    struct FinishedStep {
        std::shared_ptr<SyncRecord> mpAnswer;    // a sync request's record, its answer read
        const String* mpAuthenticated = nullptr; // else the location whose authentication ended
        String mError;                           // the authentication's failure
    };
    // A resend of a failed Commit, due once the retry delay has passed
    // since it was scheduled (a performance-counter time).
    struct ScheduledResend {
        String mName;
        uint32_t mSessionSerial = 0;
        int64_t mScheduled = 0;
    };
    // Any thread: queues the step for Update.
    void HandOver(FinishedStep step);
    void FinishSyncRequest(SyncRecord& record);
    void FinishAuthentication(const String& name, const String& error);
    void SendDueResends();
    // True when a resend of the request follows.
    bool FinishSyncAnswer(CloudLocation& location, SyncRecord& record);
    void FinishCommit(CloudLocation& location);
    void FinishTransfers(CloudLocation& location);
    void CallReport(CloudLocation& location, const CloudSyncCallbacks& callbacks, const Report& report);
    // A step that cannot go on ends the session with one last error report.
    void ReportNotSent(CloudLocation& location, const CloudSyncCallbacks& callbacks, const String& text);
    // Runs the next request of the session, or reports why it could not.
    void ContinueSession(CloudLocation& location, int32_t action, bool processTransfers,
                         const CloudSyncCallbacks& callbacks);
    void OnResolveComplete(CloudLocation& location, bool lockout, bool error, const String& errorText, bool lastReport,
                           bool needsLocalChanges, bool conflict);
    static void ResolveCompletion(CloudLocation& location, bool syncSession, bool lockout, bool cancelled,
                                  bool needsLocalChanges, bool conflict, bool error, const String& errorText,
                                  bool lastReport, void* userData);
    static void OnAuthenticated(const WebCredentialNames& names, const String& error, void* userData);
    // Hands the transfers queued under the lock to the file manager; call
    // with the lock released.
    void FlushTransfers();
    void MountView(CloudLocation& location);
    void ReplaceView(CloudLocation& location, const Ptr<ResourceDirectory>& inner);

    Map<String, CloudLocation> mLocations;
    String mUserSpacePath;
    Ptr<ResourceDirectory> mpUserFolder;
    Ptr<ResourceDirectory> mpNetFolder;
    Map<String, CloudSyncCallbacks> mConflictCallbacks;
    mutable Win32::CriticalSection mLock;
    std::set<String, std::less<>> mInternedNames;
    std::vector<NetworkCloudSyncFileManager::TransferRequest> mTransfersToQueue;
    // Main thread only.
    std::vector<ScheduledResend> mResends;
    // Guards mFinishedSteps alone; taken last, nothing is locked under it.
    Win32::CriticalSection mFinishedLock;
    std::vector<FinishedStep> mFinishedSteps;
};

ENGINE_STRUCT_TYPE_NAME(CloudSyncCallbacks);
ENGINE_STRUCT_TYPE_NAME(CloudLocation);

// Whether the text is an MD5 digest as the service writes it: 32 lower-case
// hex digits.
bool IsCloudDigest(const String& text);
