#pragma once

// The owner of the synced file systems, at its least: the shared meta and
// staging folders, the manifest address, the ETags of applied manifests and
// the request headers of a manifest fetch. The request queue and the keeping
// of file systems by name come later.
//
// The ETags are kept in memory only and start empty at every start of the
// program; they are read by a worker's fetch and written on the main thread,
// under their own lock.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/net/HttpTypes.h"

#include <mutex>

class ResourceConcreteLocation;

namespace SyncFs {

class Manager {
public:
    static Manager& Get();

    // Mounts "<SyncFs>/Data/", "<SyncFs>/Temp/" and "<SyncFs>/Meta/" over
    // the folders Data/, Temp/ and Meta/ of `baseFolder` (ending in "/"),
    // made when missing. False, with nothing mounted, when one cannot be made.
    bool InitializeAt(const String& baseFolder);
    // Sets the cancel flag, forgets the ETags and releases the folders.
    void Clear();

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

    Ptr<ResourceConcreteLocation> mpData;
    Ptr<ResourceConcreteLocation> mpMeta;
    Ptr<ResourceConcreteLocation> mpStaging;
    mutable std::mutex mETagLock;
    Map<String, String> mETags;
};

} // namespace SyncFs
