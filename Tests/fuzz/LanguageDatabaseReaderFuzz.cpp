// Feeds arbitrary legacy language databases ("langdb") to their reader (see
// LanguageDatabaseFuzzInputs.h).

#include "FuzzSetup.h"
#include "LanguageDatabaseFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<LanguageDatabase>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!LanguageDatabaseFuzz::ReadLanguageDatabaseInput(data, size))
        abort();
    return 0;
}
