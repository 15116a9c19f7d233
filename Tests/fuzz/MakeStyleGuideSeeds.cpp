// Writes the starting corpus of the style-guide fuzzer: style guides and references, written
// from their stored layout.
//   style_guide_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "StyleGuideFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], StyleGuideFuzz::MakeSeeds(), ".rec") == 0 ? 0 : 1;
}
