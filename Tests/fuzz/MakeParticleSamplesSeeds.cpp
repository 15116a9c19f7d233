// Writes the starting corpus of the particle-samples fuzzer: tables written
// from the stored layout.
//   particle_samples_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "ParticleSamplesFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    return FuzzSeeds::Write(argv[1], ParticleSamplesFuzz::MakeSeeds(), ".samples") == 0 ? 0 : 1;
}
