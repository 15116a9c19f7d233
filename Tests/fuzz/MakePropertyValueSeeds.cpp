// Writes the starting corpus of the fuzzer of every value type: "prop" files
// the engine wrote, one per value type and one with them all.
//   property_values_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "PropertyValueFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    PropertyValueFuzz::DescribeEveryValueType();
    return FuzzSeeds::Write(argv[1], PropertyValueFuzz::MakeSeeds(), ".prop") == 0 ? 0 : 1;
}
