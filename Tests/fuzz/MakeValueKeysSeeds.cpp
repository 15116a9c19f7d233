// Writes the starting corpus of the value-keys fuzzer: a type byte, then
// compressed keys written from their stored layout.
//   value_keys_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "ValueKeysFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], ValueKeysFuzz::MakeSeeds(), ".keys") == 0 ? 0 : 1;
}
