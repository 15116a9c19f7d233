// Feeds arbitrary "preloadpackagerts" files to the scene preload package
// reader (see ScenePreloadPackageFuzzInputs.h).

#include "FuzzSetup.h"
#include "ScenePreloadPackageFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<PreloadPackage::RuntimeDataScene>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ScenePreloadPackageFuzz::ReadScenePreloadPackageInput(data, size))
        abort();
    return 0;
}
