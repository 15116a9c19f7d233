// Writes the starting corpus of the key store fuzzer: files the store wrote.
//   keystore_fuzz_seeds <corpus dir>

#include "KeyStoreFuzzInputs.h"
#include "SeedFiles.h"

#include "../support/TempFolder.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    TempFolder folder;
    if (folder.Create("keystore_seeds").empty())
        return 1;
    return FuzzSeeds::Write(argv[1], KeyStoreFuzz::MakeSeeds(folder.Path()), ".txt") == 0 ? 0 : 1;
}
