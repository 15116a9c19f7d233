// Loading an enciphered script of about 64 KiB through the resource
// locations (find, read, decipher, compile) against compiling the same text
// from memory, its floor.

#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptManager.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr size_t kScriptBytes = 64 * 1024;

// Whole functions are appended until the size is reached, so the text ends at a function's end and
// passes 64 KiB by less than one function. It is the same on every call, so both benchmarks
// compile equal text.
std::string MakeScript() {
    std::string text;
    for (int i = 0; text.size() < kScriptBytes; ++i)
        text += "function Step" + std::to_string(i) + "(a, b)\n  local t = {x = a, y = b}\n  return t.x * " +
                std::to_string(i) + " + t.y\nend\n";
    return text;
}

// A temporary folder mounted under "<>" holding the enciphered script.
class MountedScript {
public:
    // Leaves mLocation null when no folder could be made, which IsReady reports.
    explicit MountedScript(const std::string& text) {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and
        // holds the real folder name afterwards.
        char pattern[] = "/tmp/script_loading_bench_XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        mFolder = std::string(pattern) + "/";
        const std::vector<uint8_t> file = ScriptManager::EncipherScript(text.data(), text.size());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the folder is mounted.
        std::ofstream(mFolder + "bench.lua", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        Thread::Initialize();
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<ScriptBench>/"), String(mFolder.c_str()),
                                                   false);
        if (mLocation)
            GetMasterLocation()->AddChild(Symbol("bench"), 10, mLocation.Get());
    }
    // Lets go of its own reference first, then tears down the locations, the directory registry
    // and the master location, and deletes the folder last, when nothing is mounted on it any
    // more.
    ~MountedScript() {
        mLocation = nullptr;
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
        // mFolder is filled only after mkdtemp succeeded, so a failed setup deletes nothing.
        if (!mFolder.empty())
            std::system(("rm -rf '" + mFolder + "'").c_str());
    }
    bool IsReady() const { return mLocation != nullptr; }

private:
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

void BM_LoadEncipheredScriptFile(benchmark::State& state) {
    const std::string text = MakeScript();
    MountedScript mounted(text);
    lua_State* const L = luaL_newstate();
    // This first load checks that the script is found and compiles, and keeps the first access out
    // of the timing. The loop relies on it and does not check its own results.
    if (!mounted.IsReady() || ScriptManager::LoadScriptFile(L, String("bench.lua")) != LUA_OK) {
        state.SkipWithError("the script did not load");
        lua_close(L);
        return;
    }
    lua_settop(L, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScriptManager::LoadScriptFile(L, String("bench.lua")));
        // Drops the loaded chunk, so the stack does not grow with the iterations.
        lua_settop(L, 0);
    }
    // Counts the plain text's bytes, as the other benchmark does, so the two rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    lua_close(L);
}
BENCHMARK(BM_LoadEncipheredScriptFile)->Unit(benchmark::kMicrosecond);

void BM_CompilePlainTextFromMemory(benchmark::State& state) {
    const std::string text = MakeScript();
    lua_State* const L = luaL_newstate();
    for (auto _ : state) {
        // Compiles without running. The "t" mode accepts source text only, and the "@" marks the
        // chunk's name as a file name in Lua's messages.
        benchmark::DoNotOptimize(luaL_loadbufferx(L, text.data(), text.size(), "@bench.lua", "t"));
        lua_settop(L, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    lua_close(L);
}
BENCHMARK(BM_CompilePlainTextFromMemory)->Unit(benchmark::kMicrosecond);

} // namespace
