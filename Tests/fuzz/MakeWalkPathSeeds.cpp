// Writes the starting corpus of the walk-path fuzzer: paths written from
// the stored layout.
//   walk_path_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "WalkPathFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], WalkPathFuzz::MakeSeeds(), ".walkpath") == 0 ? 0 : 1;
}
