// Feeds arbitrary "look", "ik" and "eyes" files to their readers (see
// ProceduralObjectsFuzzInputs.h).

#include "FuzzSetup.h"
#include "ProceduralObjectsFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

// Sets up the console, handles and three type descriptions once, before libFuzzer sends its first
// input to the shared check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    GetMetaClassDescription<Procedural_LookAt>();
    GetMetaClassDescription<InverseKinematics>();
    GetMetaClassDescription<ProceduralEyes>();
    return 0;
}

// A false result must abort, since libFuzzer only saves an input as a finding when the process
// crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ProceduralObjectsFuzz::ReadProceduralObjectInput(data, size))
        abort();
    return 0;
}
