// Writes the starting corpus of the vertex-keys fuzzer: phoneme and vertex
// key records written from their stored layout.
//   vertex_keys_fuzz_seeds <corpus dir>

#include "VertexKeysFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], VertexKeysFuzz::MakeSeeds(), ".vkeys") == 0 ? 0 : 1;
}
