#pragma once

// The web services the engine starts and stops with itself: identity and
// credentials, resource downloads, the event-store uploader, the event-log stores, the session event log and
// cloud sync. Only the cloud-sync file manager talks to the web so far; the
// others keep whether they run, and their per-frame steps find nothing to
// do. Main thread.

#include "GameEngine/net/NetworkCloudSyncFileManager.h"

// A service that so far only keeps whether it runs.
template <class Service>
class WebServiceSwitch {
public:
    static void Initialize() { sbRunning = true; }
    static void Shutdown() { sbRunning = false; }
    static bool IsInitialized() { return sbRunning; }

private:
    static inline bool sbRunning = false;
};

// No credentials yet: nobody can sign in.
class WebIdentity : public WebServiceSwitch<WebIdentity> {};
// No manifest yet: nothing to download.
class NetworkDownloads : public WebServiceSwitch<NetworkDownloads> {};
// No stores to upload yet.
class EventStoreUploader : public WebServiceSwitch<EventStoreUploader> {};

class EventLogStores {
public:
    // No store type yet: every flush finds nothing to write.
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();
    // The per-frame flush; it neither starts nor stops the stores.
    static void Update();
};

class NetworkCloudSync {
public:
    // Makes the session and the file manager, each when missing.
    static void StartUserSpaceServices();
    static void ShutdownFileManager();
    static void ShutdownSession();
    static bool HasSession();
};

// Start-up and shutdown: what the application's services ask of the network
// layer (the user-space services).
void InstallNetServices();
void RemoveNetServices();
