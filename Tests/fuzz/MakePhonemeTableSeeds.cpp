// Writes the starting corpus of the phoneme-table fuzzer: phoneme tables, written
// from their stored layout.
//   phoneme_table_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "PhonemeTableFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], PhonemeTableFuzz::MakeSeeds(), ".ptable") == 0 ? 0 : 1;
}
