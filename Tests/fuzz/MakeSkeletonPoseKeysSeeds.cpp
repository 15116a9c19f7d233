// Writes the starting corpus of the skeleton-pose-keys fuzzer: pose blocks
// written from their layout.
//   skeleton_pose_keys_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "SkeletonPoseKeysFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], SkeletonPoseKeysFuzz::MakeSeeds(), ".pose") == 0 ? 0 : 1;
}
