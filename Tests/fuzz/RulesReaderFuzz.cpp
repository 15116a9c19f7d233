// Feeds arbitrary "rules" files to the rules reader (see
// RulesFuzzInputs.h).

#include "FuzzSetup.h"
#include "RulesFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<Rules>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!RulesFuzz::ReadRulesInput(data, size))
        abort();
    return 0;
}
