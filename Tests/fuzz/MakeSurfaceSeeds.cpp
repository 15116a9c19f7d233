// Writes the starting corpus of the surface fuzzer: rows of every format,
// encoded by the stand-in.
//   surface_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "SurfaceFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], SurfaceFuzz::MakeSeeds(), ".surface") == 0 ? 0 : 1;
}
