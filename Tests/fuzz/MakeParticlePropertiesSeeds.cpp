// Writes the starting corpus of the particle-properties fuzzer: the files
// the fixture script wrote from the stored layout.
//   particle_fuzz_seeds <corpus dir> <fixture dir>

#include "SavedFuzzInputs.h"
#include "SeedFiles.h"

#include <cstdint>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(argv[2], "."))
        if (input.name.ends_with(".particle") && !input.bytes.empty())
            seeds.push_back(input.bytes);
    return !seeds.empty() && FuzzSeeds::Write(argv[1], seeds, ".particle") == 0 ? 0 : 1;
}
