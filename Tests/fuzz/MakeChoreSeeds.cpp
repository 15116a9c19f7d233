// Writes the starting corpus of the chore fuzzer: chore files, written
// from their stored layout.
//   chore_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "ChoreFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], ChoreFuzz::MakeSeeds(), ".chore") == 0 ? 0 : 1;
}
