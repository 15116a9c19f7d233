// Writes the starting corpus of the audio stand-in's WAV fuzzer: small files
// assembled from the RIFF layout.
//   standin_wav_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "StandInWavFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], StandInWavFuzz::MakeSeeds(), ".wav") == 0 ? 0 : 1;
}
