// Feeds arbitrary effect packs to the pack reader and the shader blob check
// (see EffectPackFuzzInputs.h). Container chunk jobs run on the job
// scheduler, started once as engine start-up does.

#include "EffectPackFuzzInputs.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamContainerCache.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    if (!AsyncHeap::Initialize() || !JobScheduler::Initialize(2) || !DataStreamContainerCache::Initialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!EffectPackFuzz::ReadEffectPackInput(data, size))
        abort();
    return 0;
}
