// Feeds arbitrary bytes to the bundle reader as a "bundle" file.

#include "BundleFuzzInputs.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/resources/Blowfish.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::Initialize();
    Blowfish::InitSharedKey();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    GetMetaClassDescription<ResourceBundle>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!BundleFuzz::ReadBundleInput(data, size))
        abort();
    return 0;
}
