// Writes the starting corpus of the overlay fuzzer: overlays written from
// the stored layout.
//   overlay_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "OverlayFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    const OverlayFuzz::HandleTypes handleTypes;
    return FuzzSeeds::Write(argv[1], OverlayFuzz::MakeSeeds(), ".overlay") == 0 ? 0 : 1;
}
