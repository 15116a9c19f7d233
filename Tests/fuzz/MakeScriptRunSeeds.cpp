// Writes the starting corpus of the script-running fuzzer: texts that reach
// the engine's functions and the routes to a loader of binary chunks, and
// the texts of the Lua files given after the folder (the demo's scripts, the
// tests' case tables). With --dict, also a libFuzzer dictionary: the name of
// every registered script function, and Lua's keywords, library names and
// the harness's own functions.
//   script_run_fuzz_seeds <corpus dir> [--dict <file>] [<script.lua>...]

#include "ScriptRunFuzzInputs.h"
#include "SeedFiles.h"

#include "GameEngine/app/EngineScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

constexpr const char* kLuaWords[] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in", "local", "nil",
    "not", "or", "repeat", "return", "then", "true", "until", "while", "...", "..", "==", "~=", "<=", ">=", "::",
    "[[", "]]", "--[[", "function() end", "pcall(", "coroutine.wrap(", "coroutine.create(", "coroutine.resume(",
    "coroutine.yield(", "setmetatable(", "getmetatable(", "rawget(", "rawset(", "rawequal(", "rawlen(", "select(",
    "string.dump(", "string.rep(", "string.format(", "string.gsub(", "string.find(", "table.concat(", "table.sort(",
    "load(", "loadstring(", "loadfile(", "dofile(", "require(", "package.loaded", "package.preload",
    "package.searchers", "package.loaders", "package.seeall", "module(", "collectgarbage(", "debug.getinfo(",
    "debug.getupvalue(", "debug.setupvalue(", "debug.getlocal(", "debug.sethook(", "debug.getregistry(",
    "debug.getmetatable(", "debug.setmetatable(", "debug.upvaluejoin(", "debug.getuservalue(", "__index",
    "__newindex", "__gc", "__mode", "__call", "__tostring", "__metatable", "__ScriptObject", "DumpedChunk(",
    "ThreadStart(", "Yield()", "WaitForNextFrame()",
};

// The token as a dictionary line: quoted, with quotes, backslashes and
// bytes outside printable ASCII escaped.
std::string DictionaryLine(const std::string& token) {
    std::string line = "\"";
    for (const unsigned char c : token) {
        if (c == '"' || c == '\\' || c < 0x20 || c > 0x7E) {
            static const char kHex[] = "0123456789ABCDEF";
            line += "\\x";
            line += kHex[c >> 4];
            line += kHex[c & 15];
        } else {
            line += char(c);
        }
    }
    return line + "\"\n";
}

bool WriteDictionary(const char* path) {
    RegisterEngineScriptFunctions();
    std::set<std::string> tokens(std::begin(kLuaWords), std::end(kLuaWords));
    for (const ScriptCollection* collection : GetScriptCollections()) {
        for (size_t i = 0; i < collection->mCount; ++i)
            tokens.insert(collection->mpFunctions[i].mpName + std::string("("));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& token : tokens)
        out << DictionaryLine(token);
    return bool(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    int first = 2;
    if (argc >= 4 && std::strcmp(argv[2], "--dict") == 0) {
        if (!WriteDictionary(argv[3]))
            return 1;
        first = 4;
    }
    std::vector<std::string> texts;
    for (int i = first; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return FuzzSeeds::Write(argv[1], ScriptRunFuzz::MakeSeeds(texts), ".lua") == 0 ? 0 : 1;
}
