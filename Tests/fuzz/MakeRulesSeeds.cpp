// Writes the starting corpus of the rules fuzzer: rule collections, written
// from their stored layout.
//   rules_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "RulesFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], RulesFuzz::MakeSeeds(), ".rules") == 0 ? 0 : 1;
}
