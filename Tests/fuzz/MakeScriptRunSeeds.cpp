// Writes the starting corpus of the script-running fuzzer: texts that reach
// the engine's functions and the routes to a loader of binary chunks, and
// the texts of the Lua files given after the folder (the demo's scripts, the
// tests' case tables).
//   script_run_fuzz_seeds <corpus dir> [<script.lua>...]

#include "ScriptRunFuzzInputs.h"
#include "SeedFiles.h"

#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    std::vector<std::string> texts;
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return FuzzSeeds::Write(argv[1], ScriptRunFuzz::MakeSeeds(texts), ".lua") == 0 ? 0 : 1;
}
