// Feeds arbitrary "d3dmesh" files to the mesh reader (see MeshFuzzInputs.h).

#include "FuzzSetup.h"
#include "MeshFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    // Internal resources register in the cache.
    FuzzSetup::StartHandles();
    GetMetaClassDescription<D3DMesh>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MeshFuzz::ReadMeshInput(data, size))
        abort();
    return 0;
}
