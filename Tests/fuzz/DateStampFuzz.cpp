// Feeds arbitrary stamp fields and formats to the date stamp's conversions
// and printing (see DateStampFuzzInputs.h), in UTC.

#include "DateStampFuzzInputs.h"

#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DateStampFuzz::ReadStampInput(data, size))
        abort();
    return 0;
}
