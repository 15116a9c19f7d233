// Feeds arbitrary "dss" files to the dialog system settings reader (see
// DssFuzzInputs.h).

#include "DssFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<DlgSystemSettings>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DssFuzz::ReadSettingsInput(data, size))
        abort();
    return 0;
}
