// Feeds arbitrary packet tables and packets to the voice decoder (see
// VoiceDecodeFuzzInputs.h).

#include "FuzzSetup.h"
#include "VoiceDecodeFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!VoiceDecodeFuzz::DecodeVoiceInput(data, size))
        abort();
    return 0;
}
