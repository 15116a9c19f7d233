// Feeds arbitrary "style" files and stored style-guide references to the style-guide readers (see
// StyleGuideFuzzInputs.h).

#include "FuzzSetup.h"
#include "StyleGuideFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<StyleGuide>();
    GetMetaClassDescription<StyleGuideRef>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StyleGuideFuzz::ReadStyleGuideInput(data, size))
        abort();
    return 0;
}
