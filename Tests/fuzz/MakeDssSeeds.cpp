// Writes the starting corpus of the dialog system settings fuzzer: settings
// the engine wrote.
//   dss_fuzz_seeds <corpus dir>

#include "DssFuzzInputs.h"
#include "FuzzSetup.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], DssFuzz::MakeSeeds(), ".dss") == 0 ? 0 : 1;
}
