// Writes the starting corpus of the audio-message fuzzer.
//   audio_messages_fuzz_seeds <corpus dir>

#include "AudioMessagesFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], AudioMessagesFuzz::MakeSeeds(), ".bin") == 0 ? 0 : 1;
}
