// Writes the starting corpus of the procedural-objects fuzzer: look-ats,
// inverse kinematics and eyes, written from their stored layout after their
// selector byte.
//   procedural_objects_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "ProceduralObjectsFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], ProceduralObjectsFuzz::MakeSeeds(), ".bin") == 0 ? 0 : 1;
}
