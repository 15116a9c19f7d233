// Writes the starting corpus of the language database fuzzer: "langdb"
// files written from their stored layout.
//   language_database_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "LanguageDatabaseFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], LanguageDatabaseFuzz::MakeSeeds(), ".langdb") == 0 ? 0 : 1;
}
