// Feeds arbitrary "probe" files to the light-probe reader and samples what
// it accepts (see LightProbeFuzzInputs.h).

#include "FuzzSetup.h"
#include "LightProbeFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<LightProbeData>();
    static const LightProbeFuzz::OlderLayout olderLayout;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!LightProbeFuzz::ReadLightProbeInput(data, size))
        abort();
    return 0;
}
