// Writes the starting corpus of the sealed-secret fuzzer: texts sealed from
// the layout, each after its context.
//   protected_data_fuzz_seeds <corpus dir>

#include "ProtectedDataFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], ProtectedDataFuzz::MakeSeeds(), ".sealed") == 0 ? 0 : 1;
}
