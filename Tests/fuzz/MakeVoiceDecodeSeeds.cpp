// Writes the starting corpus of the voice decoding fuzzer (see
// MakeVoiceDecodeSeeds).
//   voice_decode_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "VoiceDecodeFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], VoiceDecodeFuzz::MakeVoiceDecodeSeeds(), ".bin") == 0 ? 0 : 1;
}
