// Reading a dialog of 20,000 text nodes in 200 folders from memory, against
// a memcpy of its stored bytes.

#include "../support/HandleRuntime.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kNodeCount = 20000;
constexpr int32_t kFolderCount = 200;

Ptr<DataStream> StoredDialog() {
    static const Ptr<DataStream> stored = [] {
        BenchSupport::SetUpHandleRuntime();
        Dlg dialog;
        dialog.mName = "bench.dlog";
        char text[32];
        for (int32_t i = 0; i < kFolderCount; ++i) {
            snprintf(text, sizeof(text), "folder_%d", i);
            dialog.AddFolder()->mName = Symbol(text);
        }
        for (int32_t i = 0; i < kNodeCount; ++i) {
            snprintf(text, sizeof(text), "line_%d", i);
            DlgNodeText* const node = dialog.AddTextNode(Symbol(text), i + 1);
            node->mDlgObjID.mID = Symbol(text);
        }
        MetaStream_Binary stream;
        stream.OpenForWriteToMemory(ResourceAddress());
        MetaSerializeFull(&stream, &dialog, GetMetaClassDescription<Dlg>());
        Ptr<DataStream> out;
        stream.CloseAndGetStream(out);
        return out;
    }();
    return stored;
}

void BM_DialogMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(StoredDialog()->GetSize());
    std::vector<uint8_t> source(bytes, 1), dest(bytes);
    for (auto _ : state) {
        memcpy(dest.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

void BM_DialogRead(benchmark::State& state) {
    const Ptr<DataStream> file = StoredDialog();
    for (auto _ : state) {
        Dlg dialog;
        MetaStream_Binary stream;
        const bool read = stream.Open(file, MetaStream::eMetaStream_Read) &&
                          MetaSerializeFull(&stream, &dialog, GetMetaClassDescription<Dlg>()) == eMetaOp_Succeed;
        if (!read || dialog.GetNodes().size() != size_t(kNodeCount))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(dialog.FindNodeByName(Symbol("line_7")));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(file->GetSize()));
}

} // namespace

BENCHMARK(BM_DialogMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRead)->Unit(benchmark::kMillisecond);
