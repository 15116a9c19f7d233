#pragma once

// The owner of the synced file systems: the three shared folders, the file
// systems by name, the manifest address, the ETags of applied manifests, the
// request headers of a manifest fetch, and the queue of script requests. One
// request runs at a time: its Refresh on the "HTTP" pool, its switch, check
// and completion call on the main thread (Update).
//
// The ETags are kept in memory only and start empty at every start of the
// program; they are read by a worker's fetch and written on the main thread,
// under their own lock.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/net/HttpTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class ResourceConcreteLocation;

namespace SyncFs {

class FileSystem;
class Manifest;

// A script's request, waiting to start.
struct Request {
    String mName;
    String mCompletionFunction;
    String mProgressFunction;
};

struct ActiveRequest {
    String mCompletionFunction;
    String mProgressFunction;
    FileSystem* mpFileSystem = nullptr;
    Manifest* mpTarget = nullptr;
    std::atomic<bool> mbDone{false};  // set by the worker last
    bool mbResult = false;
};

class Manager {
public:
    static Manager& Get();

    // Mounts "<SyncFs>/Data/", "<SyncFs>/Temp/" and "<SyncFs>/Meta/" over
    // the folders Data/, Temp/ and Meta/ of `baseFolder` (ending in "/"),
    // made when missing. False, with nothing mounted, when one cannot be made.
    // Then creates a file system for every stored manifest, drops staged
    // objects no manifest lists, and registers the valid folders.
    bool InitializeAt(const String& baseFolder);
    // InitializeAt over "SyncFs/" of the platform's user-data folder.
    bool Initialize();
    // Waits for a running request and finishes it, sets the cancel flag,
    // forgets the ETags, destroys the file systems and releases the folders.
    void Clear();

    // Null for a name that is not a plain folder name, or before Initialize.
    FileSystem* FindOrCreate(const String& name);
    void ScanExisting();
    // Removes the file system, its staged objects and its stored manifests;
    // a running request is finished first.
    void Erase(const String& name);
    uint64_t GetSize(const String& name);
    bool IsValid(const String& name, bool skipVerify);
    bool VerifyAll(bool skipVerify);

    // Clears the cancel flag and queues the request.
    void QueueRequest(const String& name, const String& completionFunction, const String& progressFunction);
    // Finishes a done request and starts the newest waiting one. Main thread.
    void Update();
    bool IsBusy() const;

    const Ptr<ResourceConcreteLocation>& GetDataLocation() const { return mpData; }
    const Ptr<ResourceConcreteLocation>& GetMetaLocation() const { return mpMeta; }
    const Ptr<ResourceConcreteLocation>& GetStagingLocation() const { return mpStaging; }

    // The host (with an optional ":port") that serves the manifests; empty
    // by default, and then no manifest is fetched.
    static void SetManifestHost(const String& host);
    static String GetManifestHost();
    // "https://" + host + "/1/syncfs/" + name + ".json"; empty without a host.
    String GetManifestURL(const String& name) const;

    String GetETag(const String& name) const;
    void SetETag(const String& name, const String& etag);
    // "If-None-Match" with the recorded ETag in double quotes, exactly when a
    // non-empty one is recorded for the name.
    HttpHeaderMap GetRequestHeaders(const String& name) const;

    // Aborts the object download in progress; the next request clears it.
    static void Cancel();
    static void ClearCancel();
    static bool IsCancelled();

private:
    Manager() = default;
    ~Manager();

    bool Start(const Request& request);
    void Finish();
    // Under mLock: waits for the worker of the active request, then finishes it.
    void FinishRunning(std::unique_lock<std::mutex>& lock);
    static void RunWorker(void* manager);
    void DeleteStagedObjectsOf(const FileSystem& fileSystem);

    Ptr<ResourceConcreteLocation> mpData;
    Ptr<ResourceConcreteLocation> mpMeta;
    Ptr<ResourceConcreteLocation> mpStaging;
    mutable std::mutex mETagLock;
    Map<String, String> mETags;
    String mDataPath;
    std::map<String, FileSystem*> mFileSystems;  // owned, by the name's bytes

    mutable std::mutex mLock;  // the queue, busy and the active request
    std::condition_variable mWorkerDone;
    bool mbBusy = false;
    std::vector<Request> mQueue;
    ActiveRequest mActive;
};

} // namespace SyncFs
