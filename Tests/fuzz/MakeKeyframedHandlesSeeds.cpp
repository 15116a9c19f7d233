// Writes the starting corpus of the keyframed-handles fuzzer: keyframed
// values over each resource type, written from their stored layout, each led
// by its type byte.
//   keyframed_handles_fuzz_seeds <corpus dir>

#include "KeyframedHandlesFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], KeyframedHandlesFuzz::MakeSeeds(), ".value") == 0 ? 0 : 1;
}
