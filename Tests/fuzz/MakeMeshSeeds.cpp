// Writes the starting corpus of the mesh fuzzer: meshes written from the
// stored layout.
//   mesh_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "MeshFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], MeshFuzz::MakeSeeds(), ".d3dmesh") == 0 ? 0 : 1;
}
