#pragma once

// The web services the engine starts and stops with itself: identity and
// credentials, the session event log and cloud sync. The resource uploads
// and downloads are NetworkResourceManager, the event-log stores and their
// uploader EventLogStore.h and EventLogUploader.h.
// Only the cloud-sync file manager talks to the web so far; the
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

class NetworkCloudSync {
public:
    // Makes the session and the file manager, each when missing.
    static void StartUserSpaceServices();
    static void ShutdownFileManager();
    static void ShutdownSession();
    static bool HasSession();
};

// Start-up and shutdown: what the application's services ask of the network
// layer (the user-space services) and what the script layer asks before it
// reloads the scripts (the event-log upload).
void InstallNetServices();
void RemoveNetServices();
