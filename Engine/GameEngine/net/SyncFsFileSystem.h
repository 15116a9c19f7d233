#pragma once

// One synced file system: a folder of game data that mirrors the objects a
// manifest of the web service lists. Refresh fetches the manifest with a
// conditional GET and downloads the missing objects into the shared staging
// folder (worker thread); SwitchTo rearranges the folder so that it holds
// exactly the listed objects under their listed names (main thread).
//
// Only plain names and 32-digit lower-case MD5s are accepted from a
// manifest, and every object's content is checked against its MD5 before it
// is installed. A running Refresh holds the request lock: RemoveAll and the
// destructor wait for it, so erasing during a request never frees what the
// worker uses.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/net/SyncFsManifest.h"

#include <cstdint>
#include <mutex>

class ResourceConcreteLocation;
class ResourceDirectory;

namespace SyncFs {

class Manager;

// The user data of an object download's progress calls.
struct ProgressContext {
    String mProgressFunction;   // script function; empty for none
    uint64_t mBytesBefore = 0;  // the manifest's bytes present before this object
    uint64_t mObjectSize = 0;
    uint64_t mTotal = 0;
};

// Queues the progress call and answers the cancel flag, which aborts the
// transfer. The transfer's worker thread.
bool DownloadProgress(void* context, int64_t received, int64_t toReceive);

class FileSystem {
public:
    enum State : int32_t {
        eUnchecked = 0,
        eValid = 1,
        eInvalid = 2,
    };

    // The error text a failed application leaves.
    static constexpr const char* kSwitchError = "SyncFS: SwitchTo";

    // Reads the stored manifests of the meta folder (deleting one that does
    // not load) and checks the folder by sizes.
    FileSystem(const Ptr<ResourceDirectory>& folder, const Ptr<ResourceConcreteLocation>& location,
               const String& name, Manager* owner);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Fetches the manifest and downloads what a switch needs; true when
    // *target is to be switched to. Worker thread.
    bool Refresh(Manifest** target, const String& progressFunction);
    // Applies the target Refresh picked; false for a switch from nothing.
    bool SwitchTo(Manifest* target);
    // Checks by content, moving files to the names the manifest gives them.
    bool Verify();
    // Checks by sizes.
    bool QuickVerify();
    void ComputeChecksums();
    bool DownloadObjects(const Manifest& manifest, const String& progressFunction);
    bool ApplyManifest(const Manifest& manifest);
    // Deletes every local object; waits for a running Refresh.
    bool RemoveAll();
    // The installed bytes and the staged objects of the loaded manifests.
    uint64_t GetSize();
    // Adds the folder to the resource framer's directories when valid.
    void RegisterIfValid();
    // Refresh and SwitchTo on the calling thread, without progress calls.
    bool Sync();
    void UnloadAll();

    State GetState() const { return mState; }
    uint64_t GetInstalledBytes() const { return mInstalledBytes; }
    const String& GetName() const { return mName; }
    const String& GetLastError() const { return mLastError; }
    const Manifest& GetCurrentManifest() const { return mCurrent; }
    const Manifest& GetPendingManifest() const { return mPending; }
    const Map<Symbol, String>& GetChecksums() const { return mChecksums; }

private:
    String CurrentFileName() const;
    String PendingFileName() const;
    const Ptr<ResourceConcreteLocation>& Meta() const;
    const Ptr<ResourceConcreteLocation>& Staging() const;
    bool Download(const FileInfo& file, ProgressContext& context);

    State mState = eUnchecked;
    uint64_t mInstalledBytes = 0;
    String mName;
    Manager* mpOwner = nullptr;
    Manifest mCurrent;
    Manifest mPending;
    String mLastError;
    Ptr<ResourceDirectory> mpFolder;
    Ptr<ResourceConcreteLocation> mpLocation;
    bool mbChecksumsComputed = false;
    Map<Symbol, String> mChecksums;
    std::mutex mRequestLock;
};

} // namespace SyncFs
