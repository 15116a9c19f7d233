// Feeds arbitrary multi-document responses to the document collection's
// parser over a scratch "<Temp>/" folder (see NetworkDocumentFuzzInputs.h).

#include "FuzzSetup.h"
#include "NetworkDocumentFuzzInputs.h"

#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <cstdlib>

namespace {
// Held at file scope for the whole run, because each input looks the location up by name instead
// of being handed it.
Ptr<ResourceConcreteLocation> gTemp;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::Initialize();
    const std::string folder = FuzzSetup::MakeScratchFolder("network_documents");
    ResourceConcreteLocation_Directory::Create(gTemp, Symbol(NetworkDocumentCollection::kTempFolder),
                                               String(folder.c_str()), false);
    // ReadResponseInput tolerates a missing location, so a failed setup has to stop here.
    if (!gTemp)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libFuzzer records an input as a finding only when the process dies, so a broken rule must
    // abort.
    if (!NetworkDocumentFuzz::ReadResponseInput(data, size))
        abort();
    return 0;
}
