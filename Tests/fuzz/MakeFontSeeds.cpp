// Writes the starting corpus of the font fuzzer: fonts written from the
// stored layout.
//   font_fuzz_seeds <corpus dir>

#include "FontFuzzInputs.h"
#include "FuzzSetup.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], FontFuzz::MakeSeeds(), ".font") == 0 ? 0 : 1;
}
