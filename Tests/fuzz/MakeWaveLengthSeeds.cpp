// Writes the starting corpus of the wave-length fuzzer.
//   wave_length_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "WaveLengthFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], WaveLengthFuzz::MakeSeeds(), ".wav") == 0 ? 0 : 1;
}
