// Feeds arbitrary archives to the archive reader, then reads every part of
// what it accepted (see ArchiveFuzzInputs.h). Name scans read their pages
// as jobs on the job scheduler, started once, as engine start-up does.

#include "ArchiveFuzzInputs.h"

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
    if (!ArchiveFuzz::ReadArchiveInput(data, size))
        abort();
    return 0;
}
