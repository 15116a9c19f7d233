// Feeds arbitrary compressed phoneme and vertex key records to their values
// (see VertexKeysFuzzInputs.h).

#include "VertexKeysFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!VertexKeysFuzz::ReadVertexKeysInput(data, size))
        abort();
    return 0;
}
