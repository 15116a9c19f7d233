/*
 * Passes the engine's Steam calls on to the one installed fake, held by a pointer that does not
 * own it. Two flags track its state, loaded and then initialised. The interface accessors and
 * RunCallbacks need both, while registration and the crash report calls need only loading.
 * Unloading drops both flags, so a later load must be initialised again.
 */
#include "Platform/steam/SteamApi.h"

#include "Platform/steam/FakeSteamClient.h"

namespace steam {

namespace {

// Main thread only, like the library's own state.
FakeSteamClient* sFake = nullptr;
bool sbLoaded = false;
bool sbInitialized = false;

// The installed fake once the library is loaded and initialised.
FakeSteamClient* GetRunningClient() {
    return sbInitialized ? sFake : nullptr;
}

} // namespace

bool LoadLibrary() {
    if (!sFake)
        return false;
    if (!sbLoaded) {
        sbLoaded = true;
        sFake->OnLoad();
    }
    return true;
}

bool IsLibraryLoaded() {
    return sbLoaded;
}

void UnloadLibrary() {
    if (!sbLoaded)
        return;
    // Both flags fall before OnUnload runs, so a call back into these functions from there finds
    // the library unloaded.
    sbLoaded = false;
    sbInitialized = false;
    if (sFake)
        sFake->OnUnload();
}

bool Init() {
    if (!sbLoaded)
        return false;
    // The fake needs no null test: loading requires one, and RemoveFake unloads before it clears
    // the pointer.
    sbInitialized = sFake->Init();
    return sbInitialized;
}

bool IsInitialized() {
    return sbInitialized;
}

void RunCallbacks() {
    if (FakeSteamClient* const client = GetRunningClient())
        client->RunCallbacks();
}

void RegisterCallback(CallbackBase* callback, int32_t callbackId) {
    if (sbLoaded && callback)
        sFake->RegisterCallback(callback, callbackId);
}

void UnregisterCallback(CallbackBase* callback) {
    if (sbLoaded && callback)
        sFake->UnregisterCallback(callback);
}

void SetMiniDumpComment(const char* comment) {
    if (sbLoaded)
        sFake->SetMiniDumpComment(comment);
}

void WriteMiniDump(uint32_t exceptionCode, uint32_t buildNumber) {
    if (sbLoaded)
        sFake->WriteMiniDump(exceptionCode, buildNumber);
}

ISteamUser* SteamUser() {
    return GetRunningClient();
}

ISteamUserStats* SteamUserStats() {
    return GetRunningClient();
}

ISteamUtils* SteamUtils() {
    return GetRunningClient();
}

ISteamFriends* SteamFriends() {
    return GetRunningClient();
}

ISteamApps* SteamApps() {
    return GetRunningClient();
}

void InstallFake(FakeSteamClient* fake) {
    // Installing the same fake again keeps its loaded state.
    if (sFake == fake)
        return;
    RemoveFake();
    sFake = fake;
}

void RemoveFake() {
    // Must come first, as OnUnload is reached through the pointer cleared next.
    UnloadLibrary();
    sFake = nullptr;
}

FakeSteamClient* GetInstalledFake() {
    return sFake;
}

} // namespace steam
