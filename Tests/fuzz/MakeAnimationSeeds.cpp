// Writes the starting corpus of the animation fuzzer: animations, written
// from their stored layout.
//   animation_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "AnimationFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], AnimationFuzz::MakeSeeds(), ".anm") == 0 ? 0 : 1;
}
