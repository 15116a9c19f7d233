// Feeds arbitrary bytes to the per-user key store as its file (see
// KeyStoreFuzzInputs.h). The store lives in a fresh folder in /dev/shm where
// there is one, so the flushes of its writes cost little.

#include "KeyStoreFuzzInputs.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "keystore_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        abort();
    gFolder = pattern + "/";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!KeyStoreFuzz::ReadKeyStoreInput(gFolder, data, size))
        abort();
    return 0;
}
