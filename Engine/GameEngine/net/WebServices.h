#pragma once

// What the engine's start-up and shutdown install and remove of the
// network layer's services. Identity and credentials (WebCredentials.h),
// cloud sync (NetworkCloudSync.h), the resource transfers, the event-log
// stores, their uploader and the session log live in their own files.
// Main thread.

#include "GameEngine/net/NetworkCloudSync.h"

// Start-up and shutdown: what the application's services ask of the network
// layer (the user-space services) and what the script layer asks before it
// reloads the scripts (the event-log upload).
void InstallNetServices();
void RemoveNetServices();
