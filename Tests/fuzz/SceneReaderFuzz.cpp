// Feeds arbitrary bytes to the scene reader as a "scene" file: the scene's
// members, the agent list and each record's property set, then the
// finishing pass that drops transient records (see SceneFuzzInputs.h).

#include "FuzzSetup.h"
#include "SceneFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    SceneFuzz::DescribeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SceneFuzz::ReadSceneInput(data, size))
        abort();
    return 0;
}
