// Feeds arbitrary bytes to the synced file system's manifest reader and
// checks what it keeps (see SyncFsManifestFuzzInputs.h).

#include "SyncFsManifestFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SyncFsManifestFuzz::ReadManifestInput(data, size))
        abort();
    return 0;
}
