// Feeds arbitrary "dlg" files to the legacy dialog resource reader (see
// DlgResourceFuzzInputs.h).

#include "DlgResourceFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<DialogResource>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DlgResourceFuzz::ReadResourceInput(data, size))
        abort();
    return 0;
}
