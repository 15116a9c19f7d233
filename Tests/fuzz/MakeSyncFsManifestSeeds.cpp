// Writes the starting corpus of the manifest fuzzer.
//   syncfs_manifest_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "SyncFsManifestFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], SyncFsManifestFuzz::MakeSeeds(), ".json") == 0 ? 0 : 1;
}
