// Writes the starting corpus of the voice data fuzzer: records written field
// by field from their stored layout, packet bytes after them.
//   voice_data_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "VoiceDataFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], VoiceDataFuzz::MakeVoiceDataSeeds(), ".voice") == 0 ? 0 : 1;
}
