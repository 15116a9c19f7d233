// Feeds arbitrary containers to the container reader, then reads them at
// offsets and sizes taken from the input (see ContainerFuzzInputs.h).
// Chunk jobs run on the job scheduler and partial chunks go through the chunk
// cache, both started once, as engine start-up does.

#include "ContainerFuzzInputs.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    if (!AsyncHeap::Initialize() || !JobScheduler::Initialize(2) || !DataStreamContainerCache::Initialize())
        abort();
    Blowfish::InitSharedKey();
    // Memory copies of a source take their pages from the cache page pool,
    // as at start-up: without it every copy maps and clears a fresh page.
    CachePageAllocator::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ContainerFuzz::ReadContainerInput(data, size))
        abort();
    return 0;
}
