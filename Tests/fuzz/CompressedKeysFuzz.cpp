// Feeds arbitrary compressed Vector3 key records to their decoder (see
// CompressedKeysFuzzInputs.h).

#include "CompressedKeysFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CompressedKeysFuzz::ReadCompressedKeysInput(data, size))
        abort();
    return 0;
}
