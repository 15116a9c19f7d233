// Writes the starting corpus of the dialog-records fuzzer.
//   dialog_records_fuzz_seeds <corpus dir>

#include "DialogRecordsFuzzInputs.h"
#include "FuzzSetup.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], DialogRecordsFuzz::MakeSeeds(), ".rec") == 0 ? 0 : 1;
}
