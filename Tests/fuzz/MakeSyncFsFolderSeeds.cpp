// Writes the starting corpus of the synced-folder fuzzer.
//   syncfs_folder_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "SyncFsFolderFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], SyncFsFolderFuzz::MakeSeeds(), ".json") == 0 ? 0 : 1;
}
