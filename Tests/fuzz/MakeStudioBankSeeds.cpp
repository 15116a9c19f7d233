// Writes the starting corpus of the Studio bank fuzzer.
//   studio_bank_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "StudioBankFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], StudioBankFuzz::MakeSeeds(), ".bank") == 0 ? 0 : 1;
}
