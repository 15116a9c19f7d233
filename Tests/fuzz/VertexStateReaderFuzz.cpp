// Feeds arbitrary streams to the vertex-state reader (see
// VertexStateFuzzInputs.h).

#include "FuzzSetup.h"
#include "VertexStateFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!VertexStateFuzz::ReadVertexStateInput(data, size))
        abort();
    return 0;
}
