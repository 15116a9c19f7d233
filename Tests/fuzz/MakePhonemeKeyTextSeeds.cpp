// Writes the starting corpus of the phoneme-key text fuzzer.
//   phoneme_key_text_fuzz_seeds <corpus dir>

#include "PhonemeKeyTextFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], PhonemeKeyTextFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
