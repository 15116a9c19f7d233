// Writes the starting corpus of the response-header fuzzer.
//   http_header_fuzz_seeds <corpus dir>

#include "HttpHeaderFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], HttpHeaderFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
