#pragma once

// The web services the engine starts and stops with itself that have no
// home of their own yet: the cloud-sync session over the cloud-sync file
// manager. The identity and credentials, the resource transfers, the
// event-log stores, their uploader and the session log live in their own
// files. Main thread.

#include "GameEngine/net/NetworkCloudSyncFileManager.h"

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
