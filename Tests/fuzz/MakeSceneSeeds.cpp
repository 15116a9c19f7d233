// Writes the starting corpus of the scene fuzzer: scenes the engine wrote.
//   scene_fuzz_seeds <corpus dir>

#include "SceneFuzzInputs.h"
#include "SeedFiles.h"

#include "GameEngine/core/Thread.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    SceneFuzz::DescribeTypes();
    return FuzzSeeds::Write(argv[1], SceneFuzz::MakeSeeds(), ".scene") == 0 ? 0 : 1;
}
