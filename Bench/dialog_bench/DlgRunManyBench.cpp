// Many dialogs started in one go, as a script loop of DlgRun does: each
// iteration starts `count` executions of one wait node through the manager
// (none steps before the loop ends), then the manager removes them all. The
// per-execution time should not grow with the count (see items_per_second);
// 1,000 executions still fit the caches, so their figure is the lowest;
// 10,000 and 100,000 show the flat cost past them.

#include "DlgBenchDialog.h"

#include "GameEngine/dialog/DlgExecutor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using DlgBench::HeldDialog;
using DlgBench::StartDialogRuntime;

struct WaitDialog {
    const bool started = StartDialogRuntime();
    HeldDialog held{"many_runs.dlog"};
    DlgNodeWait* wait = nullptr;

    WaitDialog() {
        if (!started)
            return;
        wait = held.AddLongWait("hold");
        held.dialog.IndexNodes();
    }
};

void BM_DlgRunMany(benchmark::State& state) {
    static WaitDialog* const dialog = new WaitDialog();
    if (!dialog->started || !dialog->wait) {
        state.SkipWithError("the dialog runtime did not start");
        return;
    }
    const int64_t count = state.range(0);
    std::vector<int32_t> ids;
    ids.reserve(size_t(count));
    for (auto _ : state) {
        for (int64_t i = 0; i < count; ++i)
            ids.push_back(dialog->held.Run(*dialog->wait));
        for (const int32_t id : ids)
            DlgManager::Get()->StopInstance(id, true, false);
        ids.clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("executions started and removed; see items_per_second");
}
BENCHMARK(BM_DlgRunMany)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
