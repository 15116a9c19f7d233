// Feeds arbitrary bytes to the issue-record reader as the secondary section
// of a nested stream (see JiraRecordsFuzzInputs.h).

#include "FuzzSetup.h"
#include "JiraRecordsFuzzInputs.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetup::StartHandles();
    GetMetaClassDescription<JiraRecordManager>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!JiraRecordsFuzz::ReadRecordsInput(data, size))
        abort();
    return 0;
}
