// A legacy dialog resource ("dlg") of 20,000 elements: 400 dialogs of four
// branches (START and three more) with eleven items each, and 400 solo
// items, written once through the binary meta stream.
//
// BM_LegacyDialogResourceRead reads it from memory, with the load's purge,
// parent links and rule names; its reference BM_LegacyDialogResourceMemcpy
// copies the same bytes with memcpy. "vs_memcpy" is the ratio and
// "ns_per_element" the read's time per element.

#include "../support/HandleRuntime.h"

#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "../support/StreamBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kDialogs = 400;
constexpr int32_t kBranchesPerDialog = 4;
constexpr int32_t kItemsPerBranch = 11;
constexpr int32_t kSoloItems = 400;
// Each dialog counts itself, its branches and their items: 1 + 4 * (1 + 11) = 49, so 400 dialogs
// give 19,600 and the solo items bring that to 20,000.
constexpr int32_t kElements = kDialogs * (1 + kBranchesPerDialog * (1 + kItemsPerBranch)) + kSoloItems;
static_assert(kElements == 20000);

// Checked after the build and again after each read, so a resource that comes back short stops the
// benchmark instead of giving a flattering time.
size_t ElementCount(const DialogResource& resource) {
    return resource.GetResDialogs().size() + resource.GetResBranches().size() + resource.GetResItems().size();
}

// The built resource lives only inside the constructor; what stays is its serialized form, as a
// stream for the read and as plain bytes for the copy. Any early return leaves ok false, and both
// benchmarks then skip.
struct Fixture {
    Ptr<DataStream> file;
    std::vector<uint8_t> bytes;
    bool ok = false;

    Fixture() {
        BenchSupport::SetUpHandleRuntime();
        DialogResource resource;
        uint32_t uid = 1;
        for (int32_t d = 0; d < kDialogs; ++d) {
            const Ptr<DialogDialog> dialog = resource.AddNewDialog();
            dialog->mUID = uid++;
            // Starts at 1 because a new dialog already has its START branch; three additions make
            // the four that the next loop reaches by index.
            for (int32_t b = 1; b < kBranchesPerDialog; ++b)
                dialog->AddNewBranch();
            for (int32_t b = 0; b < kBranchesPerDialog; ++b) {
                const Ptr<DialogBranch> branch = dialog->GetBranchAt(b);
                branch->mUID = uid++;
                branch->mEnterScript = String("Enter()");
                for (int32_t i = 0; i < kItemsPerBranch; ++i) {
                    // The first item goes in as an enter item and the other ten as ordinary ones,
                    // which together make eleven.
                    const Ptr<DialogItem> item = i == 0 ? branch->AddNewEnterItem() : branch->AddNewItem();
                    item->mUID = uid++;
                    // uid has already moved on, so the language ID is the item's own mUID plus
                    // one: the first item has mUID 3 and language ID 4.
                    item->mDispTextProxy.mLangID = int32_t(uid);
                    item->mBranchLink = String("START");
                }
            }
        }
        for (int32_t s = 0; s < kSoloItems; ++s)
            resource.AddNewSoloItem()->mUID = uid++;
        if (ElementCount(resource) != size_t(kElements))
            return;
        MetaStream_Binary stream;
        stream.OpenForWriteToMemory(ResourceAddress());
        const bool written =
            MetaSerializeFull(&stream, &resource, GetMetaClassDescription<DialogResource>()) == eMetaOp_Succeed;
        // Closed before the result is looked at, so a failed write also ends its stream.
        stream.CloseAndGetStream(file);
        if (!written || !file)
            return;
        bytes = BenchSupport::StreamBytes(file, file->GetSize());
        ok = !bytes.empty();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stays zero when the memcpy benchmark was filtered out or skipped; the read then leaves out its
// ratio.
double gMemcpySeconds = 0.0;

void BM_LegacyDialogResourceMemcpy(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    if (!fixture.ok) {
        state.SkipWithError("resource not built");
        return;
    }
    // Allocated and zero-filled before the loop, so the timed part holds the copy alone.
    std::vector<uint8_t> copy(fixture.bytes.size());
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), fixture.bytes.data(), fixture.bytes.size());
        // Makes the compiler treat memory as observed here, so the copy is not dropped as unused
        // work.
        benchmark::ClobberMemory();
        seconds += SecondsSince(start);
    }
    gMemcpySeconds = seconds / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(fixture.bytes.size()));
}

// The resource's deletion stays out of the figure.
void BM_LegacyDialogResourceRead(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    if (!fixture.ok) {
        state.SkipWithError("resource not built");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            // Declared in an inner block so that both destructors run at its closing brace, while
            // the library's timer is paused.
            DialogResource resource;
            MetaStream_Binary stream;
            // The tests run left to right, so elements are counted only once the stream has opened
            // and the read has succeeded.
            if (!stream.Open(fixture.file, MetaStream::eMetaStream_Read) ||
                MetaSerializeFull(&stream, &resource, GetMetaClassDescription<DialogResource>()) != eMetaOp_Succeed ||
                ElementCount(resource) != size_t(kElements)) {
                state.SkipWithError("read failed");
                // SkipWithError does not leave the loop by itself.
                break;
            }
            // Taken before the pause, so neither the pause's own cost nor the destructors enter
            // the counters.
            seconds += SecondsSince(start);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const double perRead = seconds / double(state.iterations());
    // A read of 2 ms, for example, gives 0.002 / 20,000 * 1e9 = 100 ns per element.
    state.counters["ns_per_element"] = perRead / kElements * 1e9;
    if (gMemcpySeconds > 0.0)
        state.counters["vs_memcpy"] = perRead / gMemcpySeconds;
    state.SetBytesProcessed(state.iterations() * int64_t(fixture.bytes.size()));
}

} // namespace

// The reference runs before the read that reports its ratio to it.
BENCHMARK(BM_LegacyDialogResourceMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LegacyDialogResourceRead)->Unit(benchmark::kMillisecond);
