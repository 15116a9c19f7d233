// Feeds arbitrary "dlog" files to the dialog reader (see DlogFuzzInputs.h).

#include "DlogFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<Dlg>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DlogFuzz::ReadDialogInput(data, size))
        abort();
    return 0;
}
