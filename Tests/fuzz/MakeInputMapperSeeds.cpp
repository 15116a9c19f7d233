// Writes the starting corpus of the input-mapper fuzzer: mappers written
// from the stored layout.
//   input_mapper_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "InputMapperFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], InputMapperFuzz::MakeSeeds(), ".imap") == 0 ? 0 : 1;
}
