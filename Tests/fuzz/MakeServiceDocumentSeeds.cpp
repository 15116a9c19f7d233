// Writes the starting corpus of the service-document fuzzer.
//   service_document_fuzz_seeds <corpus dir>

#include "ServiceDocumentFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], ServiceDocumentFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
