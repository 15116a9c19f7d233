// Feeds arbitrary "aam" files to the actor-to-agent mapper reader: a read
// fails, or the mapper answers for its actors and reads back the same (the
// rule of DialogRecordsFuzzInputs.h). Its starting inputs are the files
// Tests/dialog/preload/make_small_records.py writes.

#include "DialogRecordsFuzzInputs.h"
#include "FuzzSetup.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<ActorAgentMapper>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DialogRecordsFuzz::MapperAnswers(MetaStreamTest::Bytes(data, data + size)))
        abort();
    return 0;
}
