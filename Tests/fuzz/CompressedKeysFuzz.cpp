// Feeds arbitrary compressed key records to their decoders and values (see
// CompressedKeysFuzzInputs.h).

#include "CompressedKeysFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CompressedKeysFuzz::ReadCompressedKeysInput(data, size))
        abort();
    return 0;
}
