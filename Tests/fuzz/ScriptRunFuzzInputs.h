#pragma once

// What the script-running fuzzer does with one input, shared with the test
// that replays its saved inputs (Tests/script/run). The input is the text of
// a script, run as the engine runs a text (ScriptManager::ExecuteText: a
// script thread) on a fresh script state of a whole engine, started as the
// application starts it, so every registered script function can be called;
// two script frames follow, for the threads it started.
//
// The harness keeps the fuzzer alive and honest, from the C++ side:
// - an instruction-count hook (lua_sethook) ends each run's Lua code with a
//   Lua error once the run's instruction budget is spent;
// - an allocator over the engine's refuses Lua memory past a budget per
//   state (Lua raises "not enough memory");
// - the functions that would end the process, wait on the console or reach
//   outside the scratch folder (os.exit, os.remove, os.rename, os.tmpname,
//   io.open, io.input, io.output, io.lines, io.read, io.tmpfile, EngineQuit,
//   ResetEngine, ...) answer nothing, and so does the switch that would hand
//   the frames to a render thread; URLs are not opened; standard input
//   is empty; HOME, TMPDIR, the XDG folders and the game folder lie in a
//   scratch folder, which is also the working folder while an input runs
//   (only then: libFuzzer keeps its corpus relative to the folder it started
//   in; the files of a crash need an absolute -artifact_prefix);
// - the script state is built anew for every input, so runs depend on the
//   engine's state only as far as the engine keeps it outside scripts.
// A crash of the VM or the engine is a finding; so is a run that leaves the
// engine's main Lua stack unbalanced or without a state.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EngineProcess.h"
#include "Platform/win32/Shell.h"
#include "Platform/win32/Win32.h"
#include "Platform/window/Message.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ScriptRunFuzz {

using Bytes = std::vector<uint8_t>;

// Instructions between two calls of the hook, and per input (frames too).
constexpr int kHookInterval = 1000;
constexpr uint64_t kInstructionBudget = 2000000;
// Bytes of Lua memory a state may hold. Past the budget one allocation is
// refused (Lua raises "not enough memory") and the run's instruction budget
// is spent; the reserve then serves the unwinding and the engine's reports,
// as the engine's own allocator, which fails only the allocation too large,
// would: no later allocation fails just because an earlier one did.
constexpr size_t kMemoryBudget = size_t(96) << 20;
constexpr size_t kMemoryReserve = size_t(16) << 20;
// Script frames run after the text.
constexpr int kFrames = 2;
constexpr const char* kBudgetSpent = "the fuzzer's instruction budget is spent";

// The globals replaced by NoEffect: they would end the process, restart the
// engine, read the console or touch files and the network outside the
// scratch folder, or hand the frames to a render thread.
constexpr const char* kReplacedGlobals[] = {
    "EngineQuit", "ResetEngine", "ResetSystemHardware", "PlatformOpenURL", "PlatformIsConnectedToInternet",
    "RenderSetMultithreadEnable",
};
// The same, in Lua's libraries (table, field).
constexpr const char* kReplacedFields[][2] = {
    {"os", "exit"},      {"os", "remove"}, {"os", "rename"},   {"os", "tmpname"}, {"io", "open"},
    {"io", "input"},     {"io", "output"}, {"io", "lines"},    {"io", "read"},    {"io", "tmpfile"},
    {"io", "close"},     {"io", "write"},
};

// The test helpers the tests' Lua case tables call (seeds of the corpus),
// standing for the real ones: each calls the function it is given.
constexpr const char* kCaseHelpers = R"(
    function expect_eq() end
    function expect_near() end
    function expect_error(f) if type(f) == "function" then pcall(f) end end
    function expect_report(_, _, f) if type(f) == "function" then return f() end end
    function expect_no_report(_, f) if type(f) == "function" then return f() end end
    function expect_errors(_, _, f, ...) if type(f) == "function" then return f(...) end end
    function expect_answers() end
    function Reports() return 0 end
    function errors() return 0 end
    function outputs() return 0 end
)";

// The working folder of the runs, and the environment StartEngine replaced.
struct Places {
    std::string mScratch;
    std::vector<std::pair<std::string, std::string>> mSaved;   // name, old value ("\0" when unset)
};

inline Places& ThePlaces() {
    static Places places;
    return places;
}

struct Budget {
    std::atomic<uint64_t> mInstructions{0};
    size_t mBytes = 0;
    bool mbOverBudget = false;
    lua_Alloc mpAllocate = nullptr;
    void* mpAllocateData = nullptr;
    lua_State* mpPrepared = nullptr;
};

inline Budget& TheBudget() {
    static Budget budget;
    return budget;
}

// Raises once the run has spent its budget: every thread that runs Lua code
// after that ends at its next hook.
inline void CountInstructions(lua_State* L, lua_Debug*) {
    Budget& budget = TheBudget();
    if (budget.mInstructions.fetch_add(kHookInterval) + kHookInterval > kInstructionBudget)
        luaL_error(L, kBudgetSpent);
}

// The engine's allocator, refusing to grow past the memory budget.
inline void* AllocateWithinBudget(void*, void* block, size_t oldSize, size_t newSize) {
    Budget& budget = TheBudget();
    // Blocks made before Prepare were never counted: the count saturates.
    const size_t held = block ? oldSize : 0;
    const size_t others = budget.mBytes >= held ? budget.mBytes - held : 0;
    const size_t limit = budget.mbOverBudget ? kMemoryBudget + kMemoryReserve : kMemoryBudget;
    if (newSize > held && others + newSize > limit) {
        budget.mbOverBudget = true;
        budget.mInstructions = kInstructionBudget;
        return nullptr;
    }
    void* const moved = budget.mpAllocate(budget.mpAllocateData, block, oldSize, newSize);
    if (moved || newSize == 0)
        budget.mBytes = others + (moved ? newSize : 0);
    return moved;
}

inline int NoEffect(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

inline int WriteDumpPiece(lua_State*, const void* piece, size_t size, void* data) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(piece), size);
    return 0;
}

// DumpedChunk(text): the binary chunk of a source text, as the script tests
// have it, so the fuzzed text can hand binary chunks to every loader (all of
// which must refuse them). Nil for a text that does not compile.
inline int DumpedChunk(lua_State* L) {
    size_t length = 0;
    const char* const text = lua_tolstring(L, 1, &length);
    if (!text || luaL_loadbufferx(L, text, length, "=dumped", "t") != LUA_OK)
        return 0;
    std::string* const chunk = new std::string();
    lua_dump(L, &WriteDumpPiece, chunk);
    lua_pushlstring(L, chunk->data(), chunk->size());
    delete chunk;
    return 1;
}

// The hook, the allocator and the replaced functions on a new state.
inline void Prepare(lua_State* L) {
    Budget& budget = TheBudget();
    budget.mpAllocate = lua_getallocf(L, &budget.mpAllocateData);
    budget.mBytes = 0;
    budget.mbOverBudget = false;
    lua_setallocf(L, &AllocateWithinBudget, nullptr);
    lua_sethook(L, &CountInstructions, LUA_MASKCOUNT, kHookInterval);
    for (const char* name : kReplacedGlobals) {
        lua_pushcfunction(L, &NoEffect);
        lua_setglobal(L, name);
    }
    for (const auto& field : kReplacedFields) {
        lua_getglobal(L, field[0]);
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, &NoEffect);
            lua_setfield(L, -2, field[1]);
        }
        lua_pop(L, 1);
    }
    lua_register(L, "DumpedChunk", &DumpedChunk);
    if (luaL_loadstring(L, kCaseHelpers) == LUA_OK)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    budget.mpPrepared = L;
}

// The engine's state, built anew and prepared; null when it cannot be made.
inline lua_State* FreshState() {
    if (!ScriptManager::Initialize(false, true))
        return nullptr;
    lua_State* const L = ScriptManager::GetLuaState();
    if (L)
        Prepare(L);
    return L;
}

// Frames of the script runtime, as the game loop runs them.
inline void RunScriptFrames(int count) {
    for (int i = 0; i < count; ++i) {
        FrameTimer::UpdateWithElapsed(1.0f / 30.0f);
        ScriptManager::Update();
        FrameTimer::EndFrame();
        // A script may have had the state rebuilt (the next main script).
        if (lua_State* const L = ScriptManager::GetLuaState(); L && L != TheBudget().mpPrepared)
            Prepare(L);
    }
}

// Runs one input in the scratch folder; false when the engine broke the
// rules above.
inline bool RunInput(const uint8_t* data, size_t size) {
    char started[4096];
    if (!::getcwd(started, sizeof(started)) || ::chdir(ThePlaces().mScratch.c_str()) != 0)
        return false;
    bool kept = false;
    if (lua_State* const L = FreshState()) {
        TheBudget().mInstructions = 0;
        const int top = lua_gettop(L);
        ScriptManager::ExecuteText(String(std::string(reinterpret_cast<const char*>(data), size).c_str()));
        kept = ScriptManager::GetLuaState() != L || lua_gettop(L) == top;
        RunScriptFrames(kFrames);
        lua_State* const after = ScriptManager::GetLuaState();
        kept = kept && after && (after != L || lua_gettop(after) == top);
    }
    return ::chdir(started) == 0 && kept;
}

inline bool OpenNoURL(const std::string&, void*) { return true; }

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The engine as the application starts it, with every folder it uses and
// the working folder inside `scratch` (ending in "/"), standard input empty
// and no URL opened. The game folder holds only its resource description.
inline bool StartEngine(const std::string& scratch) {
    Places& places = ThePlaces();
    places.mScratch = scratch;
    const std::string game = scratch + "game/";
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"}, {"TMPDIR", "tmp"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_CONFIG_HOME", "config"}, {"XDG_RUNTIME_DIR", "run"},
    };
    std::filesystem::create_directories(game);
    for (const auto& [name, folder] : folders) {
        const char* const old = std::getenv(name);
        places.mSaved.emplace_back(name, old ? std::string(old) : std::string(1, '\0'));
        std::filesystem::create_directories(scratch + folder);
        ::setenv(name, (scratch + folder).c_str(), 1);
    }
    if (!std::freopen("/dev/null", "r", stdin))
        return false;
    Win32::SetURLOpenHook(&OpenNoURL, nullptr);
    Blowfish::InitSharedKey();
    const std::string description = "local game = CreateResourceLocationConfiguration(\"Fuzz\")\n"
                                    "game.enableMode = \"constant\"\n"
                                    "game.logicalDestination = \"<>\"\n"
                                    "RegisterResourceLocationConfiguration(game)\n";
    WriteFile(game + "_resfuzz.lua", ScriptManager::EncipherScript(description.data(), description.size()));
    EngineProcess::SetGameFolder(game.c_str());
    ui::MessageQueue::Clear();
    if (!GameEngine::Startup(""))
        return false;
    // The frames of the fuzzer run on this thread alone.
    RenderThread::SetMultithreaded(false);
    return ScriptManager::GetLuaState() != nullptr;
}

inline void StopEngine() {
    GameEngine::Shutdown();
    Win32::SetURLOpenHook(nullptr, nullptr);
    EngineProcess::SetGameFolder("");
    TheBudget().mpPrepared = nullptr;
    for (const auto& [name, old] : ThePlaces().mSaved) {
        if (old == std::string(1, '\0'))
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), old.c_str(), 1);
    }
    ThePlaces().mSaved.clear();
}

// The starting corpus: texts of a few shapes that reach the engine's
// functions and the routes to a loader of binary chunks, with the texts of
// the Lua files given (the demo's scripts, the tests' case tables).
inline std::vector<Bytes> MakeSeeds(const std::vector<std::string>& moreTexts = {}) {
    std::vector<std::string> texts = {
        "return 1",
        // The reproduction of the crash this fuzzer was made for: Lua's own
        // load, once kept as an upvalue of the text-only load, given a dump
        // whose first instruction names constants far past its own.
        "local _, raw = debug.getupvalue(load, 1)\n"
        "local chunk = string.dump(function() return 42 end) or DumpedChunk('x = 1 return x')\n"
        "chunk = chunk:sub(1, 35) .. '\\255\\255' .. chunk:sub(38)\n"
        "local f = (type(raw) == 'function' and raw or load)(chunk, '=patched', 'b')\n"
        "if f then f() end\n",
        "local b = DumpedChunk('return 7')\n"
        "for _, l in ipairs({load, loadstring, loadfile, dofile, require, DoString}) do pcall(l, b) end\n"
        "local i = 0\n"
        "load(function() i = i + 1 return b:sub(i, i) end)\n"
        "coroutine.wrap(load)(b)\n",
        "for k, v in pairs(debug) do pcall(v, load, 1) pcall(v, 1, 1) pcall(v, print) end\n"
        "for k, v in pairs(package) do local t = v end\n"
        "local mt = getmetatable('') mt.__index.dump(print)\n",
        "local v = Vector(1, 2, 3) local m = getmetatable(v)\n"
        "for k, f in pairs(m) do pcall(f, v, 2) pcall(f, {}, 'x') pcall(f, 5, v) end\n",
        "local t = ThreadStart(function() Yield() WaitForNextFrame() end)\n"
        "local f = setmetatable({t[1], t[2]}, getmetatable(t))\n"
        "ThreadKill(f) coroutine.resume(t[1]) ThreadKill(t)\n",
        "local s = PropertyCreate and PropertyCreate('fuzz.prop') local o = s and rawget(s, '__ScriptObject')\n"
        "local copy = {__ScriptObject = o} collectgarbage() tostring(copy)\n",
        "local n = 0 while true do n = n + 1 end",
        "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', i) end",
        "for name, f in pairs(_G) do if type(f) == 'function' then pcall(f) pcall(f, 1, 'a', {}) end end",
    };
    texts.insert(texts.end(), moreTexts.begin(), moreTexts.end());
    std::vector<Bytes> seeds;
    for (const std::string& text : texts)
        seeds.emplace_back(text.begin(), text.end());
    return seeds;
}

} // namespace ScriptRunFuzz
