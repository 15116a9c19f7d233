// Writes the starting corpus of the snapshot suite fuzzer: "snapshotsuite" files written
// field by field from their stored layout.
//   snapshot_suite_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "SoundResourceFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], SoundResourceFuzz::MakeSnapshotSuiteSeeds(), ".snapshotsuite") == 0 ? 0 : 1;
}
