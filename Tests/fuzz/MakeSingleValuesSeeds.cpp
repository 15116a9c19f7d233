// Writes the starting corpus of the single-values fuzzer: value records
// written from their stored layout.
//   single_values_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "SingleValuesFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], SingleValuesFuzz::MakeSeeds(), ".single") == 0 ? 0 : 1;
}
