// Feeds arbitrary streams to the "particle" reader (see
// ParticlePropertiesFuzzInputs.h).

#include "FuzzSetup.h"
#include "ParticlePropertiesFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

// Prepares the registry and cache the particle check relies on, then runs each input through it
// and aborts when it reports a broken rule.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    static MetaStreamTest::ContainerServices services;
    if (!services.ok)
        abort();
    // The check skips its search for leftover chores when ObjectCacheManager::Get() gives null.
    static ObjectCacheManager* const cache = new ObjectCacheManager();
    (void)cache;
    ParticlePropertiesFuzz::RegisterTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ParticlePropertiesFuzz::ReadParticlePropertiesInput(data, size))
        abort();
    return 0;
}
