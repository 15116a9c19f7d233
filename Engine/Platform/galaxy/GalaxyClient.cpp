/*
 * Forwards the library and factory calls to whichever fake is installed, through one pointer that
 * does not own it. The pointer is read again on each call, so installing another fake replaces the
 * first at once. A fake must be removed before its memory goes, or later calls would follow a
 * dangling pointer.
 */
#include "Platform/galaxy/GalaxyClient.h"

#include "Platform/galaxy/FakeGalaxyClient.h"

// Without an installed fake nothing loads, and the factory has nothing to
// give.
namespace galaxy {

namespace {
FakeGalaxyClient* gpFake = nullptr;
} // namespace

void InstallFake(FakeGalaxyClient* fake) { gpFake = fake; }
void RemoveFake() { gpFake = nullptr; }
FakeGalaxyClient* GetInstalledFake() { return gpFake; }

Library* LoadClientLibrary(const char* fileName) { return gpFake ? gpFake->LoadLibrary(fileName) : nullptr; }

void UnloadClientLibrary(Library* library) {
    if (gpFake && library)
        gpFake->UnloadLibrary(library);
}

namespace GalaxyFactory {
IGalaxy* CreateInstance() { return gpFake ? gpFake->CreateInstance() : nullptr; }
IGalaxy* GetInstance() { return gpFake ? gpFake->GetInstance() : nullptr; }
IErrorManager* GetErrorManager() { return gpFake ? gpFake->GetErrorManager() : nullptr; }
void ResetInstance() {
    if (gpFake)
        gpFake->ResetInstance();
}
} // namespace GalaxyFactory

} // namespace galaxy
