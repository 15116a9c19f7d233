// Feeds arbitrary language databases, lines and registries to their readers
// (see LanguageFuzzInputs.h).

#include "FuzzSetup.h"
#include "LanguageFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<LanguageDB>();
    GetMetaClassDescription<LanguageResource>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!LanguageFuzz::ReadLanguageInput(data, size))
        abort();
    return 0;
}
