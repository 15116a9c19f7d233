// Writes the starting corpus of the location-document fuzzer.
//   cloud_location_fuzz_seeds <corpus dir>

#include "CloudLocationFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], CloudLocationFuzz::MakeSeeds(), ".json") == 0 ? 0 : 1;
}
