// Feeds arbitrary stored voice data records to their reader (see
// VoiceDataFuzzInputs.h).

#include "FuzzSetup.h"
#include "VoiceDataFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<VoiceData>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!VoiceDataFuzz::ReadVoiceDataInput(data, size))
        abort();
    return 0;
}
