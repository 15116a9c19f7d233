// Feeds arbitrary bytes to the property-set reader as a "prop" file, with
// every value type the engine describes known by name (see
// PropertyValueFuzzInputs.h).

#include "PropertyValueFuzzInputs.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/Blowfish.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::Initialize();
    Blowfish::InitSharedKey();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    PropertyValueFuzz::DescribeEveryValueType();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PropertyFuzz::ReadPropInput(data, size))
        abort();
    return 0;
}
