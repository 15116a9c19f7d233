// Writes the starting corpus of the light-probe fuzzer: probe sets written
// from the stored layout.
//   light_probe_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "LightProbeFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], LightProbeFuzz::MakeSeeds(), ".probe") == 0 ? 0 : 1;
}
