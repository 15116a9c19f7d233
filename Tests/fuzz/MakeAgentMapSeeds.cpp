// Writes the starting corpus of the agent-map fuzzer: agent maps, written
// from their stored layout.
//   agent_map_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "SeedFiles.h"
#include "AgentMapFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], AgentMapFuzz::MakeSeeds(), ".amap") == 0 ? 0 : 1;
}
