// Feeds arbitrary "sprite" files to the sprite-sheet reader (see
// SpriteFuzzInputs.h).

#include "FuzzSetup.h"
#include "SpriteFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<ParticleSprite>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SpriteFuzz::ReadSpriteInput(data, size))
        abort();
    return 0;
}
