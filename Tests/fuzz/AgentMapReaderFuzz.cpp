// Feeds arbitrary "amap" files to the agent-map reader (see
// AgentMapFuzzInputs.h).

#include "FuzzSetup.h"
#include "AgentMapFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<AgentMap>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!AgentMapFuzz::ReadAgentMapInput(data, size))
        abort();
    return 0;
}
