// Writes the starting corpus of the locomotion-database fuzzer: locomotion databases, written
// from their stored layout.
//   locomotion_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "LocomotionFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], LocomotionFuzz::MakeSeeds(), ".ldb") == 0 ? 0 : 1;
}
