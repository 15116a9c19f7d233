// Feeds arbitrary "font" files to the font reader (see FontFuzzInputs.h).

#include "FuzzSetup.h"
#include "FontFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    GetMetaClassDescription<Font>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!FontFuzz::ReadFontInput(data, size))
        abort();
    return 0;
}
