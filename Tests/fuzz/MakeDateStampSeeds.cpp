// Writes the starting corpus of the date-stamp fuzzer.
//   date_stamp_fuzz_seeds <corpus dir>

#include "DateStampFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], DateStampFuzz::MakeSeeds(), ".stamp") == 0 ? 0 : 1;
}
