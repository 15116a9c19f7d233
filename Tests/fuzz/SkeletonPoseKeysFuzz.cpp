// Feeds arbitrary compressed skeleton pose blocks to their reader and
// decoder (see SkeletonPoseKeysFuzzInputs.h).

#include "SkeletonPoseKeysFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SkeletonPoseKeysFuzz::ReadSkeletonPoseKeysInput(data, size))
        abort();
    return 0;
}
