#pragma once

// The cloud-sync file manager: hashes the files of the user's cloud space
// and moves them to and from the web service, one transfer at a time.
//
// Callers queue transfers on any thread (QueueTransfer). The main thread's
// per-frame Update starts the newest queued one on the "HTTP" pool; when its
// worker is done, a later Update checks what arrived and calls the
// request's completion callback on the main thread. The worker writes only
// the running request's record, and the main thread reads it only after the
// worker marked it done. One lock guards the queue and the in-flight state.
//
// Every name a transfer takes from the service (the file's name, its digest
// used as a prefix) must be a plain file name, and the file it names must
// stay inside its folder; a request whose name fails that never reaches the
// network or the disk.

#include "GameEngine/core/Event.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/net/HttpTypes.h"

#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class ResourceConcreteLocation;

// The kinds of cloud location; the kind decides where a download lands.
enum CloudLocationType : int32_t {
    eCloudLocation_None = 0,
    eCloudLocation_UserDataSync = 1,
    eCloudLocation_UserDataStore = 2,
    eCloudLocation_ContentPatch = 3,
    eCloudLocation_ContentDlc = 4,
    eCloudLocation_ToolSync = 5,
};

// What the service asks to be done with a file.
enum CloudFileAction : int32_t {
    eCloudFileAction_Invalid = 0,
    eCloudFileAction_NoAction = 1,
    eCloudFileAction_Upload = 2,
    eCloudFileAction_Download = 3,
    eCloudFileAction_Delete = 4,
    eCloudFileAction_Conflict = 5,
    eCloudFileAction_DeleteOnServer = 6,
    eCloudFileAction_Deleted = 7,
    eCloudFileAction_Error = 8,
};

// A file's local data against the digest the service last confirmed.
enum CloudFileState : int32_t {
    eCloudFileState_Unknown = 0,
    eCloudFileState_New = 1,        // only the local digest exists
    eCloudFileState_Changed = 2,    // both exist and differ
    eCloudFileState_Deleted = 3,    // only the confirmed digest exists
    eCloudFileState_Unchanged = 4,  // both equal, both empty included
};

// Of the location a transfer belongs to: its kind and its flag word.
struct CloudTransferDescription {
    // A transfer error was recorded for the location: nothing more moves.
    static constexpr uint32_t kTransferErrorFlag = 0x10;

    int32_t mType = eCloudLocation_None;
    uint32_t mFlags = 0;
};

class NetworkCloudSyncFileManager {
public:
    // Result texts of a finished transfer; the empty text is success.
    static constexpr const char kFileMissing[] = "FileMissing";
    static constexpr const char kDownloadError[] = "DownloadError";
    // A request that never started: its location or the downloads' root
    // does not exist, the location's transfers are stopped, a name from the
    // service is not a plain file name, the kind is unknown, or the pool
    // took no work.
    static constexpr const char kNoLocation[] = "NoLocation";
    static constexpr const char kTransfersStopped[] = "TransfersStopped";
    static constexpr const char kUnsafeName[] = "UnsafeName";
    static constexpr const char kNotStarted[] = "NotStarted";

    // The roots downloads land in, the first that exists.
    static constexpr const char kCloudUserSpaceName[] = "<CloudUserSpace>/";
    static constexpr const char kUserName[] = "<User>/";

    // Added to a copy's destination name while the copy is written.
    static constexpr const char kPartialCopySuffix[] = ".partial";

    // Bytes read at a time while hashing.
    static constexpr uint32_t kDigestPieceSize = 1024;

    // One file of a cloud location.
    struct CloudFileInfo {
        String mFileName;
        String mHash;       // MD5 of the local file in hex; empty when absent
        String mPrevHash;   // the digest the service last confirmed
        String mSavedPrevHash;
        int64_t mSize = 0;  // local size; 0 when absent
        int64_t mPrevFileTime = 0;
        int64_t mFileTime = 0;
        int32_t mState = eCloudFileState_Unknown;
        String mServerHash;  // also the prefix of a downloaded file's name
        int64_t mServerFileTime = 0;
        int64_t mServerSize = 0;
        String mUploadURL;
        String mDownloadURL;
        String mHandlerId;
        int32_t mAction = eCloudFileAction_Invalid;
        int32_t mPendingAction = eCloudFileAction_Invalid;  // upload or download when queued
    };

    struct TransferState;
    // Main thread: the file as the transfer left it, the empty text on
    // success or the result text on failure, the request's record.
    using CompletionFunction = void (*)(CloudFileInfo& file, const String& result, const TransferState& state,
                                        void* userData);
    // The transfer's worker: the bytes so far and the bytes in all; true
    // cancels the transfer.
    using ProgressFunction = bool (*)(void* userData, CloudFileInfo& file, int64_t done, int64_t total);

    struct TransferRequest {
        CloudFileInfo mFile;
        CloudTransferDescription mDescription;
        Symbol mLocationName;  // the concrete location read from or written to
        CompletionFunction mpCompletion = nullptr;
        ProgressFunction mpProgress = nullptr;
        void* mpUserData = nullptr;
    };

    // The running request's record; the worker writes it until it marks
    // it done.
    struct TransferState {
        String mResult;  // the answer's body or the transport's error
        HttpHeaderMap mHeaders;
        CompletionFunction mpCompletion = nullptr;
        ProgressFunction mpProgress = nullptr;
        void* mpUserData = nullptr;
        Ptr<ResourceConcreteLocation> mpLocation;
        Ptr<ResourceConcreteLocation> mpDownloadLocation;  // the root when the request started
        CloudFileInfo mFile;
        CloudTransferDescription mDescription;
        std::atomic<bool> mbDone{false};
        bool mbSuccess = false;
    };

    // Makes the manager when missing and takes its root: "<CloudUserSpace>/"
    // when that location exists, else "<User>/". Main thread.
    static void Initialize();
    // Waits for a transfer still on a worker, then drops the queue (without
    // callbacks), the root and the manager.
    static void Shutdown();
    // Null until Initialize made it.
    static NetworkCloudSyncFileManager* Get();
    static bool Exists();

    // Where downloads land; null when neither root location existed.
    const Ptr<ResourceConcreteLocation>& GetRootLocation() const { return mpRoot; }

    // Copies the resource into the destination under the destination name;
    // a loaded object of that name is unloaded (and its record looks its
    // location up again), and with `move` the source goes once all that
    // worked. The copy is written under a second name and renamed over the
    // old file. False, with the old file kept, when the source does not
    // open, or the copy cannot be made, falls short or cannot be renamed;
    // false also when a loaded object cannot be unloaded.
    static bool CopyResourceBetweenLocations(const Ptr<ResourceConcreteLocation>& source, const String& sourceName,
                                             const Ptr<ResourceConcreteLocation>& destination,
                                             const String& destinationName, bool move);
    // Through the object cache when a handle of the name exists and is
    // located here (unloaded first), else straight from the location; a
    // handle located elsewhere is only unloaded.
    static bool DeleteResourceWithCache(const Ptr<ResourceConcreteLocation>& location, const String& name);
    // Every own resource of the location; false when any stayed.
    static bool DeleteAllResources(const Ptr<ResourceConcreteLocation>& location);

    // MD5 of the resource as 32 lower-case hex digits; the empty text when
    // it does not open.
    static String ComputeResourceMD5(const String& name, const Ptr<ResourceConcreteLocation>& location);
    // Unless skipDigest: the local digest and, from it and the confirmed
    // one, the state. Always: the local size (0 when absent), file times 0.
    static void UpdateFileEntry(CloudFileInfo& file, const Ptr<ResourceConcreteLocation>& location, bool skipDigest);

    void QueueTransfer(const TransferRequest& request);
    // Main thread, once per frame.
    void Update();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    NetworkCloudSyncFileManager();
    ~NetworkCloudSyncFileManager();
    NetworkCloudSyncFileManager(const NetworkCloudSyncFileManager&) = delete;
    NetworkCloudSyncFileManager& operator=(const NetworkCloudSyncFileManager&) = delete;

    // Empty when the request was handed to a worker, else why not.
    String StartRequest(const TransferRequest& request);
    void FinishRequest(const String& failure);
    void ResetState();
    static void RunTransfer(void* manager);
    bool Upload();
    bool Download();
    static bool OnProgress(void* manager, int64_t done, int64_t total);

    Ptr<ResourceConcreteLocation> mpRoot;
    bool mbInFlight = false;
    std::vector<TransferRequest> mQueue;
    Win32::CriticalSection mLock;
    TransferState mState;
    // Set while no transfer is on a worker.
    Event mWorkerIdle{true};
};

ENGINE_TYPE_NAME(NetworkCloudSyncFileManager::CloudFileInfo, "struct NetworkCloudSyncFileManager::CloudFileInfo");
