// Writes the starting corpus of the skeleton fuzzer: skeletons written from
// the stored layout.
//   skeleton_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "SkeletonFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], SkeletonFuzz::MakeSeeds(), ".skl") == 0 ? 0 : 1;
}
