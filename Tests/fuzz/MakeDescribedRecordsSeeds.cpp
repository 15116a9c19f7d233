// Writes the starting corpus of the described-records fuzzer: records
// written from the stored layout, each led by the byte that names its type.
//   described_records_fuzz_seeds <corpus dir>

#include "DescribedRecordsFuzzInputs.h"
#include "FuzzSetup.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], DescribedRecordsFuzz::MakeSeeds(), ".rec") == 0 ? 0 : 1;
}
