// Writes the starting corpus of the multi-document response fuzzer.
//   network_document_fuzz_seeds <corpus dir>

#include "NetworkDocumentFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], NetworkDocumentFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
