#pragma once

// The web services the engine starts and stops with itself that have no
// home of their own yet: identity and credentials (which only keep whether
// they run). The cloud sync (NetworkCloudSync.h), the resource transfers,
// the event-log stores, their uploader and the session log live in their
// own files. Main thread.

#include "GameEngine/net/NetworkCloudSync.h"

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

// Start-up and shutdown: what the application's services ask of the network
// layer (the user-space services) and what the script layer asks before it
// reloads the scripts (the event-log upload).
void InstallNetServices();
void RemoveNetServices();
