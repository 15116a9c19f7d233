// Writes the starting corpus of the material-data fuzzer: materials written
// from the stored layout.
//   material_data_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "MaterialDataFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], MaterialDataFuzz::MakeSeeds(), ".material") == 0 ? 0 : 1;
}
