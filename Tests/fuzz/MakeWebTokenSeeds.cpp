// Writes the starting corpus of the token-document fuzzer.
//   web_token_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "WebTokenFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], WebTokenFuzz::MakeSeeds(), ".json") == 0 ? 0 : 1;
}
