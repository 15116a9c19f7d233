// Loading 1,000 small resources from a folder: requested all at once and read
// on the job scheduler's workers (the argument: the scheduler's processor
// count), against the same loads done one after
// another on the main thread. 100 resources of 1 MiB stored compressed,
// loaded the same way at 1 to 8 processors: the time at 1 over the time at n
// is how far the loads scale. And the per-frame update with nothing ready,
// against an empty call, its floor.

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace BenchAsyncLoad {
// Two resource types, a small Tile and a 1 MiB Slab, are written as files into a temporary folder,
// and the benchmarks unload and load them again through their handle records. One shared Folder
// starts the engine services, writes the files, then takes a handle to each; every benchmark calls
// TheFolder() before it touches the load manager. The load benchmarks repeat the same cycle:
// unload with the clock paused, load with it running, and check after the loop that everything is
// loaded.
struct Tile {
    int32_t mValue = 0;
    String mText;

    // One function serves both directions: the stream either writes the fields or fills them in.
    // The order of the calls is the stored layout, so changing it changes the format. Errors are
    // checked once, after both fields.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* data) {
        Tile* const tile = static_cast<Tile*>(object);
        MetaStream* const stream = static_cast<MetaStream*>(data);
        stream->serialize_int32(&tile->mValue);
        stream->serialize_String(&tile->mText);
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static, so the address handed to InstallOperation stays valid after this function
        // returns.
        static MetaOperationDescription serialize = {eMetaOpSerialize, Serialize, nullptr};
        d.mpExt = "tile";
        d.InstallOperation(&serialize);
    }
};

// A large resource: its bytes in one block.
struct Slab {
    std::vector<uint8_t> mBytes;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* data) {
        Slab* const slab = static_cast<Slab*>(object);
        MetaStream* const stream = static_cast<MetaStream*>(data);
        // When writing, this is the block's length and goes ahead of the bytes. When reading, the
        // stored count replaces it, and the block must be resized to that count before the bytes
        // are read into it.
        uint32_t size = uint32_t(slab->mBytes.size());
        stream->serialize_uint32(&size);
        if (stream->IsReading())
            slab->mBytes.resize(size);
        stream->serialize_bytes(slab->mBytes.data(), size);
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription serialize = {eMetaOpSerialize, Serialize, nullptr};
        d.mpExt = "slab";
        d.InstallOperation(&serialize);
    }
};
}
ENGINE_STRUCT_TYPE_NAME(BenchAsyncLoad::Tile);
ENGINE_STRUCT_TYPE_NAME(BenchAsyncLoad::Slab);

namespace {

using BenchAsyncLoad::Slab;
using BenchAsyncLoad::Tile;

constexpr int kResourceCount = 1000;
constexpr int kSlabCount = 100;
constexpr uint32_t kSlabSize = 1u << 20;

// Numbered lines of a few words: compresses to roughly a third, like game
// text and scripts.
std::vector<uint8_t> MakeSlabBytes(uint32_t seed) {
    static const char* const words[] = {"ka", "lo", "min", "ter", "qu", "ash", "ven", "dro",
                                        "pel", "six", "ou", "zer", "ith", "mo", "gra", "fen"};
    std::vector<uint8_t> bytes;
    // The loop stops at the first line that reaches kSlabSize, so the overshoot is less than one
    // line. A line is at most 28 bytes here (8 digits, a space, six words of up to 3 letters, a
    // newline), so the spare 128 prevent a regrowth.
    bytes.reserve(kSlabSize + 128);
    // Gives each seed its own starting state, so the slabs differ from one another yet are the
    // same in each run. Seed 0 starts at 1; unsigned arithmetic wraps.
    uint32_t state = seed * 2654435761u + 1;
    char line[128];
    for (uint32_t n = 0; bytes.size() < kSlabSize; ++n) {
        state = state * 1664525u + 1013904223u;
        int length = snprintf(line, sizeof(line), "%08u ", n);
        // Each word takes the lowest four bits as an index into the 16 words, then shifts them
        // out, so six words use the low 24 bits. Low bits 0x21 give "lo" (1), then "min" (2).
        for (uint32_t w = 0, bits = state; w < 6; ++w, bits >>= 4)
            length += snprintf(line + length, sizeof(line) - size_t(length), "%s", words[bits & 15]);
        // Overwrites the terminating zero left by snprintf, so no zero byte reaches the block.
        line[length++] = '\n';
        bytes.insert(bytes.end(), line, line + length);
    }
    // Cuts the last line short to make the block exactly kSlabSize.
    bytes.resize(kSlabSize);
    return bytes;
}

// A folder of small resources mounted under "<>", with one record each.
struct Folder {
    std::filesystem::path mPath;
    Ptr<ResourceConcreteLocation> mpLocation;
    std::vector<HandleBase> mHandles;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<HandleBase> mSlabHandles;
    std::vector<HandleObjectInfo*> mSlabInfos;

    // The order matters: services first, then the files, then the directory refresh, and the
    // handles last, by the names the files were written under.
    Folder() {
        Thread::Initialize();
        FrameTimer::Reset();
        // The clock's tick count keeps the folders of separate runs apart.
        mPath = std::filesystem::temp_directory_path() / ("async_load_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(mPath);
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mpLocation, Symbol("<AsyncLoadBench>/"),
                                                   String((mPath.string() + "/").c_str()), false);
        GetMasterLocation()->AddChild(Symbol("bench"), 10, mpLocation.Get());
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        // Only a starting point: benchmarks with a processor argument stop this scheduler and
        // start their own.
        JobScheduler::Initialize(0);
        AsyncHeap::Initialize();
        DataStreamContainerCache::Initialize();
        AsyncCallQueue::Initialize();
        InstallContentServices();
        AsyncLoadManager::Initialize();

        MetaClassDescription* const type = GetMetaClassDescription<Tile>();
        for (int i = 0; i < kResourceCount; ++i) {
            const std::string name = "tile_" + std::to_string(i) + ".tile";
            Tile tile;
            tile.mValue = i;
            tile.mText = "a small resource of a few dozen bytes";
            Ptr<DataStream> out;
            mpLocation->CreateResource(out, String(name.c_str()), kResourceOpenWrite);
            MetaStream_Binary writer;
            // The conditions run left to right: open, serialize, then close, where a result of 0
            // counts as failure. A failed write ends the program, since the timings would mean
            // nothing with a resource missing.
            if (!out || !writer.Open(out, MetaStream::eMetaStream_Write) ||
                MetaSerializeFull(&writer, &tile, type) != eMetaOp_Succeed || writer.Close() == 0)
                std::abort();
        }
        MetaClassDescription* const slabType = GetMetaClassDescription<Slab>();
        for (int i = 0; i < kSlabCount; ++i) {
            const std::string name = "slab_" + std::to_string(i) + ".slab";
            Slab slab;
            slab.mBytes = MakeSlabBytes(uint32_t(i));
            Ptr<DataStream> out;
            mpLocation->CreateResource(out, String(name.c_str()), kResourceOpenWrite);
            // The slabs differ from the tiles here: their stream is asked to compress, so loading
            // them includes unpacking work for the processors to share.
            MetaStreamParams params;
            params.mbCompress = true;
            MetaStream_Binary writer;
            if (!out || !writer.Open(out, MetaStream::eMetaStream_Write, &params) ||
                MetaSerializeFull(&writer, &slab, slabType) != eMetaOp_Succeed || writer.Close() == 0)
                std::abort();
        }
        ResourceDirectory::RefreshAll();
        for (int i = 0; i < kSlabCount; ++i) {
            const std::string name = "slab_" + std::to_string(i) + ".slab";
            HandleBase handle;
            HandleObjectInfoRegistry::Get()->GetHandle(handle, ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())),
                                                       slabType);
            // The raw record pointers are what the load manager and the loops take; the handles
            // are kept beside them, in the same order, for the folder's whole life.
            mSlabInfos.push_back(handle.GetHandleObjectInfo());
            mSlabHandles.push_back(handle);
        }
        for (int i = 0; i < kResourceCount; ++i) {
            const std::string name = "tile_" + std::to_string(i) + ".tile";
            HandleBase handle;
            HandleObjectInfoRegistry::Get()->GetHandle(handle, ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())),
                                                       type);
            mInfos.push_back(handle.GetHandleObjectInfo());
            mHandles.push_back(handle);
        }
    }

    // Services stop in the reverse of their starting order, and the files go last, once nothing is
    // left running to read them.
    ~Folder() {
        AsyncLoadManager::Shutdown();
        AsyncCallQueue::Shutdown();
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor, which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    static void UnloadAll(const std::vector<HandleObjectInfo*>& infos) {
        for (HandleObjectInfo* const info : infos)
            info->Unload();
    }
    void UnloadAll() { UnloadAll(mInfos); }

    // Stops at the first record that is not loaded; an empty list counts as loaded.
    static bool AllLoaded(const std::vector<HandleObjectInfo*>& infos) {
        for (HandleObjectInfo* const info : infos)
            if (!info->IsLoaded())
                return false;
        return true;
    }
    bool AllLoaded() const { return AllLoaded(mInfos); }
};

// Built by whichever benchmark runs first, ahead of its timed loop, then shared by the rest and
// destroyed at program exit.
Folder& TheFolder() {
    static Folder folder;
    return folder;
}

void BM_LoadAsynchronously(benchmark::State& state) {
    Folder& folder = TheFolder();
    AsyncLoadManager& manager = *AsyncLoadManager::Get();
    // The processor count is given at start, so trying another one means restarting the scheduler.
    // The load manager stays as it is, and the restart is not timed.
    JobScheduler::Shutdown();
    JobScheduler::Initialize(uint32_t(state.range(0)));
    double requestSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, iterations after the first would find the resources already loaded.
        folder.UnloadAll();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (HandleObjectInfo* const info : folder.mInfos)
            manager.RequestLoad(info, 0, 0.0f, AsyncLoadManager::kNoDueTime, 0);
        // Summed over the iterations and averaged below. The time is also part of the benchmark's
        // own figure, since the clock is running.
        requestSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        manager.WaitForAll(folder.mInfos);
    }
    // The requests alone, on the main thread.
    state.counters["request_ms"] = requestSeconds * 1e3 / static_cast<double>(state.iterations());
    // Sees what the last iteration left, as each one begins by unloading.
    if (!folder.AllLoaded())
        state.SkipWithError("a resource did not load");
    state.SetItemsProcessed(state.iterations() * kResourceCount);
}
// Wall-clock time, because the reading happens on worker threads and the main thread's processor
// time would leave it out.
BENCHMARK(BM_LoadAsynchronously)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Uses the same tiles, untimed unload and wall clock as BM_LoadAsynchronously, so the two times
// compare directly.
void BM_LoadOneAfterAnother(benchmark::State& state) {
    Folder& folder = TheFolder();
    for (auto _ : state) {
        state.PauseTiming();
        folder.UnloadAll();
        state.ResumeTiming();
        for (HandleObjectInfo* const info : folder.mInfos)
            info->Load();
    }
    if (!folder.AllLoaded())
        state.SkipWithError("a resource did not load");
    state.SetItemsProcessed(state.iterations() * kResourceCount);
}
BENCHMARK(BM_LoadOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCompressedAsynchronously(benchmark::State& state) {
    Folder& folder = TheFolder();
    AsyncLoadManager& manager = *AsyncLoadManager::Get();
    JobScheduler::Shutdown();
    JobScheduler::Initialize(uint32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Folder::UnloadAll(folder.mSlabInfos);
        state.ResumeTiming();
        for (HandleObjectInfo* const info : folder.mSlabInfos)
            manager.RequestLoad(info, 0, 0.0f, AsyncLoadManager::kNoDueTime, 0);
        manager.WaitForAll(folder.mSlabInfos);
    }
    if (!Folder::AllLoaded(folder.mSlabInfos))
        state.SkipWithError("a resource did not load");
    // Counts unpacked bytes, 100 x 1048576 = 104857600 per iteration, so the rate is of data
    // delivered, not of compressed data read.
    state.SetBytesProcessed(state.iterations() * int64_t(kSlabCount) * kSlabSize);
}
BENCHMARK(BM_LoadCompressedAsynchronously)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleUpdate(benchmark::State& state) {
    // Called for its effect: it makes sure the load manager has been started before Get() is used.
    TheFolder();
    AsyncLoadManager& manager = *AsyncLoadManager::Get();
    for (auto _ : state)
        manager.Update();
}
BENCHMARK(BM_IdleUpdate);

// Kept out of line, and its argument marked as used, so the compiler can't drop the call and leave
// an empty loop to be timed.
__attribute__((noinline)) void EmptyCall(AsyncLoadManager* manager) { benchmark::DoNotOptimize(manager); }

void BM_EmptyCall(benchmark::State& state) {
    TheFolder();
    AsyncLoadManager* const manager = AsyncLoadManager::Get();
    for (auto _ : state)
        EmptyCall(manager);
}
BENCHMARK(BM_EmptyCall);

} // namespace
