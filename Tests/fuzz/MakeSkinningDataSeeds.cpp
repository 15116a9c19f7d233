// Writes the starting corpus of the skinning-data fuzzer: records written
// from the stored layout.
//   skinning_data_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "SkinningDataFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], SkinningDataFuzz::MakeSeeds(), ".skinning") == 0 ? 0 : 1;
}
