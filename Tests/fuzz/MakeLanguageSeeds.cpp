// Writes the starting corpus of the language fuzzer: databases, lines and
// registries written from their stored layouts.
//   language_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "LanguageFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], LanguageFuzz::MakeSeeds(), ".lang") == 0 ? 0 : 1;
}
