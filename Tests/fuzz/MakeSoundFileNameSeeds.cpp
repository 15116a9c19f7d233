// Writes the starting corpus of the sound-file-name fuzzer.
//   sound_file_name_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "SoundFileNameFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], SoundFileNameFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
