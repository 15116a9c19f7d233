// Feeds arbitrary programs to the pre-shader evaluator (see
// MaterialExpressionFuzzInputs.h).

#include "MaterialExpressionFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MaterialExpressionFuzz::RunMaterialExpressionInput(data, size))
        abort();
    return 0;
}
