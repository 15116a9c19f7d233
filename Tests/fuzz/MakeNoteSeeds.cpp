// Writes the starting corpus of the note fuzzer: notes the engine wrote.
//   note_fuzz_seeds <corpus dir>

#include "NoteFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], NoteFuzz::MakeSeeds(), ".note") == 0 ? 0 : 1;
}
