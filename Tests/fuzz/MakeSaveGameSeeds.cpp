// Writes the starting corpus of the saved-game fuzzer: records written from
// the stored layout.
//   save_game_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SaveGameFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], SaveGameFuzz::MakeSeeds(), ".save") == 0 ? 0 : 1;
}
