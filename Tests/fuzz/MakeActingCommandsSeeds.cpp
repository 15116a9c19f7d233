// Writes the starting corpus of the acting-command fuzzer.
//   acting_commands_fuzz_seeds <corpus dir>

#include "ActingCommandsFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], ActingCommandsFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
