// Feeds arbitrary bytes to the property-set reader as a "prop" file, with
// every value type the engine describes known by name (see
// PropertyValueFuzzInputs.h).

#include "FuzzSetup.h"
#include "PropertyValueFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    PropertyValueFuzz::DescribeEveryValueType();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PropertyFuzz::ReadPropInput(data, size))
        abort();
    return 0;
}
