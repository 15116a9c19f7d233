// Writes the starting corpus of the reverb definition fuzzer: "reverb" files written
// field by field from their stored layout.
//   reverb_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "SoundResourceFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], SoundResourceFuzz::MakeReverbSeeds(), ".reverb") == 0 ? 0 : 1;
}
