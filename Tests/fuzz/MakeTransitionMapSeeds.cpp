// Writes the starting corpus of the transition-map fuzzer: transition maps, written
// from their stored layout.
//   transition_map_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "TransitionMapFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], TransitionMapFuzz::MakeSeeds(), ".tmap") == 0 ? 0 : 1;
}
