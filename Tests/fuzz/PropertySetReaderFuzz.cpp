// Feeds arbitrary bytes to the property-set reader as a "prop" file: the
// meta stream header, the set's flag word and version, parent names, value
// groups of every described type, sets held as values and the nested set of
// older files. A clean read must survive a second write and read unchanged.

#include "FuzzSetup.h"
#include "PropertyFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    PropertyFuzz::DescribeValueTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PropertyFuzz::ReadPropInput(data, size))
        abort();
    return 0;
}
