// encipher_script <source> <destination>: writes the enciphered file form of
// a Lua script (source text or binary chunk) that the engine loads. A source
// already in file form is copied unchanged.

#include "GameEngine/script/ScriptManager.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const char* const kUsage =
    "usage: encipher_script <source> <destination>\n"
    "Writes the enciphered form of a Lua script (source text or a compiled\n"
    "chunk), the only form the engine runs; a file already enciphered is\n"
    "copied unchanged.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "encipher_script: cannot read \"%s\"\n", argv[1]);
        return 1;
    }
    const std::vector<char> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> file = ScriptManager::EncipherScript(source.data(), source.size());
    if (file.empty()) {
        std::fprintf(stderr, "encipher_script: no cipher\n");
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "encipher_script: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}
