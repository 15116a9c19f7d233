// Listing 10,000 resources by a pattern from Lua (ResourceGetNames builds a
// table of strings) against the same listing in C++ (GetAllResourceNames into
// a set, then copied out as the script's table is), in the same run. The
// counter "lua_over_cpp" is the ratio of the two times.

#include "../support/LuaLoops.h"

#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptManager.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Counts the matching files only. The folder also gets a tenth as many others, so the pattern is
// tried against 11,000 names while 10,000 are reported as items.
constexpr int kResourceCount = 10000;
constexpr const char* kPattern = "item_*.dat";

// A folder of empty resources mounted under "<>" and the engine's Lua state.
struct NamedFolder {
    std::filesystem::path mPath;
    Ptr<ResourceConcreteLocation> mpLocation;
    lua_State* L = nullptr;

    // The files are written before the location is created over the folder, so they are all there
    // whenever it looks.
    NamedFolder() {
        Thread::Initialize();
        // The clock count in the name keeps this run apart from a folder that an earlier run left
        // behind.
        mPath = std::filesystem::temp_directory_path() /
                ("resource_names_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(mPath);
        char name[32];
        for (int i = 0; i < kResourceCount; ++i) {
            // Zero padding gives item_00000.dat to item_09999.dat, 14 characters and a NUL, well
            // inside the 32 bytes.
            std::snprintf(name, sizeof(name), "item_%05d.dat", i);
            std::ofstream(mPath / name).put('x');
        }
        // Names that the pattern passes over.
        for (int i = 0; i < kResourceCount / 10; ++i) {
            std::snprintf(name, sizeof(name), "other_%04d.dat", i);
            std::ofstream(mPath / name).put('x');
        }
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mpLocation, Symbol("<NamesBench>/"),
                                                   String((mPath.string() + "/").c_str()), false);
        GetMasterLocation()->AddChild(Symbol("bench"), 10, mpLocation.Get());
        L = LuaLoops::EngineState();
        // Only the length goes back to C++, so the table is built in full but is already garbage
        // when the call returns.
        LuaLoops::Define(L, "function ListNames(pattern) return #ResourceGetNames(pattern) end");
    }

    // The script side goes down first, then this object's own reference, and only then the
    // locations and the registry. The files are deleted last, and a failure there is dropped
    // instead of thrown from a destructor.
    ~NamedFolder() {
        ScriptManager::Shutdown();
        mpLocation = nullptr;
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
};

// Built on the first call and shared by both benchmarks until the process exits. They call it
// before their timing loops, so the setup isn't measured.
NamedFolder& Folder() {
    static NamedFolder folder;
    return folder;
}

double ListFromLua(lua_State* L) {
    const auto start = std::chrono::steady_clock::now();
    lua_getglobal(L, "ListNames");
    lua_pushstring(L, kPattern);
    lua_pcall(L, 1, 1, 0);
    benchmark::DoNotOptimize(lua_tointegerx(L, -1, nullptr));
    // Clears the result, so the stack doesn't grow from one call to the next.
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);   // the table's garbage is part of the script's cost
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ListFromCpp() {
    const auto start = std::chrono::steady_clock::now();
    const String pattern(kPattern);
    ResourceNameSet names;
    GetAllResourceNames(names, &pattern);
    std::vector<String> list(names.begin(), names.end());
    benchmark::DoNotOptimize(list.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs the Lua listing and then the C++ one, so both sums come from the same
// conditions. Only the Lua seconds become the iteration's time.
void BM_ResourceGetNamesFromLua(benchmark::State& state) {
    NamedFolder& folder = Folder();
    double luaSeconds = 0, cppSeconds = 0;
    for (auto _ : state) {
        const double seconds = ListFromLua(folder.L);
        luaSeconds += seconds;
        cppSeconds += ListFromCpp();
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kResourceCount);
    state.counters["cpp_ms"] = 1000.0 * cppSeconds / double(state.iterations());
    state.counters["lua_over_cpp"] = cppSeconds > 0 ? luaSeconds / cppSeconds : 0;
}
BENCHMARK(BM_ResourceGetNamesFromLua)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResourceNamesInCpp(benchmark::State& state) {
    // Called for its side effect: without it, this benchmark run on its own would have no mounted
    // folder to list.
    Folder();
    for (auto _ : state)
        state.SetIterationTime(ListFromCpp());
    state.SetItemsProcessed(state.iterations() * kResourceCount);
}
BENCHMARK(BM_ResourceNamesInCpp)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
