// Feeds arbitrary "overlay" files to the overlay reader (see
// OverlayFuzzInputs.h).

#include "FuzzSetup.h"
#include "OverlayFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

// Sets up the overlay reader once, then aborts on an input that reads as an overlay but does not
// write back the same.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    // Static, so the handle type services stay installed after this function returns.
    static const OverlayFuzz::HandleTypes handleTypes;
    GetMetaClassDescription<K3OverlayData>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!OverlayFuzz::ReadOverlayInput(data, size))
        abort();
    return 0;
}
