// Writes the starting corpus of the keyframed-templates fuzzer: keyframed
// values written from their stored layout, each led by its type byte.
//   keyframed_templates_fuzz_seeds <corpus dir>

#include "KeyframedTemplatesFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], KeyframedTemplatesFuzz::MakeSeeds(), ".value") == 0 ? 0 : 1;
}
