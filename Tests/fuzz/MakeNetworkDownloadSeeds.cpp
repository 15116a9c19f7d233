// Writes the starting corpus of the downloaded-document fuzzer.
//   network_download_fuzz_seeds <corpus dir>

#include "NetworkDownloadFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], NetworkDownloadFuzz::MakeSeeds(), ".bin") == 0 ? 0 : 1;
}
