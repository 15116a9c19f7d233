// Writes the starting corpus of the dialog fuzzer: dialogs the engine wrote.
//   dlog_fuzz_seeds <corpus dir>

#include "DlogFuzzInputs.h"
#include "FuzzSetup.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    GetMetaClassDescription<DlgNodeText>();
    return FuzzSeeds::Write(argv[1], DlogFuzz::MakeSeeds(), ".dlog") == 0 ? 0 : 1;
}
