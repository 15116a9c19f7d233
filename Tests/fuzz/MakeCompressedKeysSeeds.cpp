// Writes the starting corpus of the compressed-keys fuzzer: key records
// written from their stored layout.
//   compressed_keys_fuzz_seeds <corpus dir>

#include "CompressedKeysFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], CompressedKeysFuzz::MakeSeeds(), ".keys") == 0 ? 0 : 1;
}
