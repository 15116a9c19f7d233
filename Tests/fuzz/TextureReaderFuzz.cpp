// Feeds arbitrary "d3dtx" files to the texture reader (see
// TextureFuzzInputs.h).

#include "FuzzSetup.h"
#include "TextureFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    GetMetaClassDescription<K3Texture>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!TextureFuzz::ReadTextureInput(data, size))
        abort();
    return 0;
}
