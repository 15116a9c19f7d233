// Writes the starting corpus of the texture fuzzer: textures written from
// the stored layout.
//   texture_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "TextureFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], TextureFuzz::MakeSeeds(), ".d3dtx") == 0 ? 0 : 1;
}
