// Writes the starting corpus of the vertex-state fuzzer: states the engine
// built and stored.
//   vertex_state_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "VertexStateFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], VertexStateFuzz::MakeSeeds(), ".vertexstate") == 0 ? 0 : 1;
}
