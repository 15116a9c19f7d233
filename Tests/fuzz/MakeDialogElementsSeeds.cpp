// Writes the starting corpus of the legacy dialog element fuzzer: elements
// the engine wrote, each behind its kind byte.
//   dialog_elements_fuzz_seeds <corpus dir>

#include "DialogElementsFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], DialogElementsFuzz::MakeSeeds(), ".bin") == 0 ? 0 : 1;
}
