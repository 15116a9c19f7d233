// Writes the starting corpus of the property-set fuzzer into the directory
// given: "prop" files written from the stored layout.

#include "FuzzSetup.h"
#include "PropertyFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    PropertyFuzz::DescribeValueTypes();
    return FuzzSeeds::Write(argv[1], PropertyFuzz::MakeSeeds(), ".prop") == 0 ? 0 : 1;
}
