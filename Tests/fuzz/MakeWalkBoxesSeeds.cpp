// Writes the starting corpus of the walk-box fuzzer: walk boxes
// written from the stored layout.
//   walk_boxes_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "WalkBoxesFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    WalkBoxesFuzz::DescribeTypes();
    return FuzzSeeds::Write(argv[1], WalkBoxesFuzz::MakeSeeds(), ".wbox") == 0 ? 0 : 1;
}
