// Feeds arbitrary stored keyframed values of the catalogue's types to their
// readers (see KeyframedTemplatesFuzzInputs.h).

#include "FuzzSetup.h"
#include "KeyframedTemplatesFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!KeyframedTemplatesFuzz::ReadKeyframedTemplatesInput(data, size))
        abort();
    return 0;
}
