// Writes the starting corpus of the scene preload package fuzzer:
// "preloadpackagerts" files written field by field from their stored layout.
//   scene_preload_package_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "ScenePreloadPackageFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], ScenePreloadPackageFuzz::MakeSeeds(), ".preloadpackagerts") == 0 ? 0 : 1;
}
