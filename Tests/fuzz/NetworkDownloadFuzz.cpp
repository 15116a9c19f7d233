// Feeds arbitrary downloaded documents to the resource manager's readers
// over a scratch "<Temp>/" folder (see NetworkDownloadFuzzInputs.h).

#include "FuzzSetup.h"
#include "NetworkDownloadFuzzInputs.h"

#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <cstdlib>

namespace {
Ptr<ResourceConcreteLocation> gTemp;
ObjectCacheManager* gpCache = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    // The third reader, picked when the first byte modulo 3 is 2 (byte 5, say), adds its property
    // set to this cache, so it must exist before the first input.
    gpCache = new ObjectCacheManager;
    const std::string folder = FuzzSetup::MakeScratchFolder("network_downloads");
    ResourceConcreteLocation_Directory::Create(gTemp, Symbol(NetworkDocumentCollection::kTempFolder),
                                               String(folder.c_str()), false);
    if (!gTemp)
        abort();
    NetworkResourceManager::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Malformed JSON still passes as long as its download stays listed and its file stays stored;
    // false means a broken rule or a failed set-up step.
    if (!NetworkDownloadFuzz::ReadDownloadInput(data, size))
        abort();
    return 0;
}
