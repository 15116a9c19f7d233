// Writes valid "prop" files into the directory given, as the starting
// corpus of the property-set fuzzer.

#include "PropertyFuzzInputs.h"

#include "GameEngine/core/Thread.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Thread::Initialize();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    PropertyFuzz::DescribeValueTypes();
    int index = 0;
    int failures = 0;
    for (const PropertyFuzz::Bytes& seed : PropertyFuzz::MakeSeeds()) {
        const std::string path = std::string(argv[1]) + "/seed_" + std::to_string(index++) + ".prop";
        FILE* file = seed.empty() ? nullptr : fopen(path.c_str(), "wb");
        if (!file) {
            ++failures;
            continue;
        }
        fwrite(seed.data(), 1, seed.size(), file);
        fclose(file);
    }
    return failures == 0 ? 0 : 1;
}
