// Writes the starting corpus of the sprite fuzzer: sheets written from the
// stored layout.
//   sprite_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "SpriteFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], SpriteFuzz::MakeSeeds(), ".sprite") == 0 ? 0 : 1;
}
