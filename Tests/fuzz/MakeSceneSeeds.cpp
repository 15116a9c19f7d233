// Writes the starting corpus of the scene fuzzer: scenes written from the
// stored layout.
//   scene_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SceneFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    SceneFuzz::DescribeTypes();
    return FuzzSeeds::Write(argv[1], SceneFuzz::MakeSeeds(), ".scene") == 0 ? 0 : 1;
}
