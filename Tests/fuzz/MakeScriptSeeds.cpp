// Writes the starting corpus of the script loader fuzzer: scripts as texts
// and as the files the engine's writer makes of them, with the texts of the
// Lua files given after the folder.
//   script_fuzz_seeds <corpus dir> [<script.lua>...]

#include "ScriptFuzzInputs.h"
#include "SeedFiles.h"

#include "GameEngine/resources/Blowfish.h"

#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    Blowfish::InitSharedKey();
    std::vector<std::string> texts;
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return FuzzSeeds::Write(argv[1], ScriptFuzz::MakeSeeds(texts), ".lua") == 0 ? 0 : 1;
}
