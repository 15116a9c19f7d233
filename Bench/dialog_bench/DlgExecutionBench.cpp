// Dialogs run by the dialog manager over the engine's script state.
//
// BM_WaitingDialogsFrame steps a frame of 8 running dialogs, each held on a
// wait node whose time condition (1,000 seconds) does not pass, through the
// manager's Update as the game's frame does. Its reference
// BM_MapLookupsFrame does, per frame, 8 std::map lookups of the executions'
// ids and one clock read. "us_per_frame" is the frame's time; the frame's
// "vs_map_lookups" is the ratio (the aim is 10 or less).
//
// BM_TextChainCallbacks runs a chain of 1,000 text nodes to its end with a
// node-begin and a node-end callback for every node set to a global Lua
// function, which the nodes call with their values. Its reference
// BM_CompiledTextCalls builds, per node, the call as text
// (`F("<dialog>", "dlg_id: <id>", <exec id>, <count>);`) and compiles and
// runs it through the script manager's text execution. "vs_compiled_text" is
// the reference's time over the chain's (the aim is 5 or more).

#include "DlgBenchDialog.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWaitingDialogs = 8;
constexpr int32_t kChainNodes = 1000;

using DlgBench::HeldDialog;
using DlgBench::StartDialogRuntime;

// ---- Waiting dialogs --------------------------------------------------------

struct WaitingDialogs {
    const bool started = StartDialogRuntime();
    HeldDialog held{"waits.dlog"};
    std::vector<int32_t> executions;
    bool ok = false;

    WaitingDialogs() {
        if (!started)
            return;
        std::vector<DlgNodeWait*> waits;
        for (int32_t i = 0; i < kWaitingDialogs; ++i) {
            waits.push_back(held.AddLongWait("wait_" + std::to_string(i)));
        }
        held.dialog.IndexNodes();
        for (DlgNodeWait* const wait : waits)
            executions.push_back(held.Run(*wait));
        // The first frame brings each dialog to its wait.
        DlgManager::Get()->Update();
        ok = AllWaiting();
    }

    bool AllWaiting() const {
        DlgManager* const manager = DlgManager::Get();
        if (manager->GetInstanceCount() != kWaitingDialogs)
            return false;
        for (const int32_t id : executions)
            if (!manager->FindInstance(id))
                return false;
        return true;
    }
};

WaitingDialogs& TheWaitingDialogs() {
    static WaitingDialogs waiting;
    return waiting;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double gMapLookupsSeconds = 0.0;

void BM_MapLookupsFrame(benchmark::State& state) {
    const WaitingDialogs& waiting = TheWaitingDialogs();
    if (!waiting.ok) {
        state.SkipWithError("dialogs not waiting");
        return;
    }
    // Each execution's id to the clock reading its wait ends at.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1000);
    std::map<int32_t, std::chrono::steady_clock::time_point> deadlines;
    for (const int32_t id : waiting.executions)
        deadlines.emplace(id, end);
    int64_t waitingCount = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto now = std::chrono::steady_clock::now();
        for (const int32_t id : waiting.executions) {
            const auto found = deadlines.find(id);
            waitingCount += found != deadlines.end() && found->second > now;
        }
        benchmark::DoNotOptimize(waitingCount);
    }
    gMapLookupsSeconds = SecondsSince(start) / double(state.iterations());
    if (waitingCount != int64_t(state.iterations()) * kWaitingDialogs)
        state.SkipWithError("a wait ended");
    state.counters["us_per_frame"] = gMapLookupsSeconds * 1e6;
}

void BM_WaitingDialogsFrame(benchmark::State& state) {
    const WaitingDialogs& waiting = TheWaitingDialogs();
    if (!waiting.ok) {
        state.SkipWithError("dialogs not waiting");
        return;
    }
    DlgManager* const manager = DlgManager::Get();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        manager->Update();
    const double perFrame = SecondsSince(start) / double(state.iterations());
    if (!waiting.AllWaiting())
        state.SkipWithError("a dialog left its wait");
    state.counters["us_per_frame"] = perFrame * 1e6;
    if (gMapLookupsSeconds > 0.0)
        state.counters["vs_map_lookups"] = perFrame / gMapLookupsSeconds;
}

// ---- Text chain with node callbacks -----------------------------------------

constexpr char kCallbackScript[] = R"(
    callback_calls = 0
    function F(dialog, id, execution, count) callback_calls = callback_calls + 1 end
)";

lua_Integer CallbackCalls(lua_State* L) {
    lua_getglobal(L, "callback_calls");
    const lua_Integer calls = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return calls;
}

struct TextChain {
    const bool started = StartDialogRuntime();
    HeldDialog held{"chain.dlog"};
    DlgNode* first = nullptr;
    std::vector<uint64_t> ids;
    lua_State* L = nullptr;
    bool ok = false;

    TextChain() {
        if (!started)
            return;
        L = ScriptManager::GetLuaState();
        std::vector<DlgNode*> chain;
        for (int32_t i = 0; i < kChainNodes; ++i) {
            chain.push_back(held.Add<DlgNodeText>("line_" + std::to_string(i)));
            ids.push_back(chain.back()->GetID().mID.GetCRC());
        }
        held.heads.push_back(std::make_unique<DlgChainHead>());
        LinkDlgChain(*held.heads.back(), chain);
        held.dialog.IndexNodes();
        first = chain.front();
        ok = luaL_dostring(L, kCallbackScript) == LUA_OK;
    }
};

TextChain& TheTextChain() {
    static TextChain chain;
    return chain;
}

double gCompiledTextSeconds = 0.0;

void BM_CompiledTextCalls(benchmark::State& state) {
    TextChain& chain = TheTextChain();
    if (!chain.ok) {
        state.SkipWithError("chain not built");
        return;
    }
    const lua_Integer before = CallbackCalls(chain.L);
    int32_t execution = 0;
    char call[160];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++execution;
        for (const uint64_t id : chain.ids) {
            std::snprintf(call, sizeof(call), "F(\"%s\", \"dlg_id: %llu\", %d, %d);", chain.held.dialog.mName.c_str(),
                          static_cast<unsigned long long>(id), execution, execution);
            ScriptManager::ExecuteText(String(call));
        }
    }
    gCompiledTextSeconds = SecondsSince(start) / double(state.iterations());
    if (CallbackCalls(chain.L) - before != lua_Integer(state.iterations()) * kChainNodes)
        state.SkipWithError("a call did not run");
    state.counters["us_per_node"] = gCompiledTextSeconds / kChainNodes * 1e6;
}

void BM_TextChainCallbacks(benchmark::State& state) {
    TextChain& chain = TheTextChain();
    if (!chain.ok) {
        state.SkipWithError("chain not built");
        return;
    }
    DlgManager* const manager = DlgManager::Get();
    manager->RemoveAll();
    SetDlgNodeBeginCallback(eDlgCallbackAllNodes, String("F"));
    SetDlgNodeEndCallback(eDlgCallbackAllNodes, String("F"));
    const lua_Integer before = CallbackCalls(chain.L);
    bool bEnded = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int32_t execution = chain.held.Run(*chain.first);
        // The chain ends within a frame per few dozen nodes; the bound only
        // keeps a stuck run from spinning.
        for (int32_t frame = 0; frame <= kChainNodes && manager->FindInstance(execution); ++frame)
            manager->Update();
        if (execution < 0 || manager->FindInstance(execution)) {
            bEnded = false;
            break;
        }
    }
    const double perRun = SecondsSince(start) / double(state.iterations());
    ClearDlgNodeCallbacks();
    if (!bEnded)
        state.SkipWithError("the chain did not end");
    else if (CallbackCalls(chain.L) - before != lua_Integer(state.iterations()) * kChainNodes * 2)
        state.SkipWithError("a callback did not run");
    state.counters["us_per_node"] = perRun / kChainNodes * 1e6;
    if (gCompiledTextSeconds > 0.0)
        state.counters["vs_compiled_text"] = gCompiledTextSeconds / perRun;
}

} // namespace

// Each reference runs before the benchmark that reports its ratio to it.
BENCHMARK(BM_MapLookupsFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WaitingDialogsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompiledTextCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextChainCallbacks)->Unit(benchmark::kMillisecond);
