// Feeds arbitrary stored records to the readers of the dialogs' small
// records (see DialogRecordsFuzzInputs.h).

#include "DialogRecordsFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<ActorAgentMapper>();
    GetMetaClassDescription<LanguageLookupMap::DlgIDSet>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DialogRecordsFuzz::ReadDialogRecordInput(data, size))
        abort();
    return 0;
}
