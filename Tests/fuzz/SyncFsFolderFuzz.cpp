// Feeds arbitrary stored manifests to a synced file system's construction
// and application over a scratch manager (see SyncFsFolderFuzzInputs.h).

#include "FuzzSetup.h"
#include "SyncFsFolderFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    const std::string folder = FuzzSetup::MakeScratchFolder("syncfs_folder");
    if (!SyncFs::Manager::Get().InitializeAt(String(folder.c_str())))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SyncFsFolderFuzz::ReadManifestInput(data, size))
        abort();
    return 0;
}
