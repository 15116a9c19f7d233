// Writes the starting corpus of the material expression fuzzer: programs a
// compiled material holds.
//   material_expression_fuzz_seeds <corpus dir>

#include "MaterialExpressionFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], MaterialExpressionFuzz::MakeSeeds(), ".program") == 0 ? 0 : 1;
}
