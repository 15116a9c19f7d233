// Loading 1,000 small resources from a folder: requested all at once and read
// on the job scheduler's workers (the argument: the scheduler's processor
// count), against the same loads done one after
// another on the main thread. And the per-frame update with nothing ready,
// against an empty call, its floor.

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace BenchAsyncLoad {
struct Tile {
    int32_t mValue = 0;
    String mText;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* data) {
        Tile* const tile = static_cast<Tile*>(object);
        MetaStream* const stream = static_cast<MetaStream*>(data);
        stream->serialize_int32(&tile->mValue);
        stream->serialize_String(&tile->mText);
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription serialize = {eMetaOpSerialize, Serialize, nullptr};
        d.mpExt = "tile";
        d.InstallOperation(&serialize);
    }
};
}
ENGINE_STRUCT_TYPE_NAME(BenchAsyncLoad::Tile);

namespace {

using BenchAsyncLoad::Tile;

constexpr int kResourceCount = 1000;

// A folder of small resources mounted under "<>", with one record each.
struct Folder {
    std::filesystem::path mPath;
    Ptr<ResourceConcreteLocation> mpLocation;
    std::vector<HandleBase> mHandles;
    std::vector<HandleObjectInfo*> mInfos;

    Folder() {
        Thread::Initialize();
        FrameTimer::Reset();
        mPath = std::filesystem::temp_directory_path() / ("async_load_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(mPath);
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mpLocation, Symbol("<AsyncLoadBench>/"),
                                                   String((mPath.string() + "/").c_str()), false);
        GetMasterLocation()->AddChild(Symbol("bench"), 10, mpLocation.Get());
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        JobScheduler::Initialize(0);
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
            if (!out || !writer.Open(out, MetaStream::eMetaStream_Write) ||
                MetaSerializeFull(&writer, &tile, type) != eMetaOp_Succeed || writer.Close() == 0)
                std::abort();
        }
        ResourceDirectory::RefreshAll();
        for (int i = 0; i < kResourceCount; ++i) {
            const std::string name = "tile_" + std::to_string(i) + ".tile";
            HandleBase handle;
            HandleObjectInfoRegistry::Get()->GetHandle(handle, ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())),
                                                       type);
            mInfos.push_back(handle.GetHandleObjectInfo());
            mHandles.push_back(handle);
        }
    }

    ~Folder() {
        AsyncLoadManager::Shutdown();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    void UnloadAll() {
        for (HandleObjectInfo* const info : mInfos)
            info->Unload();
    }

    bool AllLoaded() const {
        for (HandleObjectInfo* const info : mInfos)
            if (!info->IsLoaded())
                return false;
        return true;
    }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

void BM_LoadAsynchronously(benchmark::State& state) {
    Folder& folder = TheFolder();
    AsyncLoadManager& manager = *AsyncLoadManager::Get();
    JobScheduler::Shutdown();
    JobScheduler::Initialize(uint32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        folder.UnloadAll();
        state.ResumeTiming();
        for (HandleObjectInfo* const info : folder.mInfos)
            manager.RequestLoad(info, 0, 0.0f, AsyncLoadManager::kNoDueTime, 0);
        manager.WaitForAll(folder.mInfos);
    }
    if (!folder.AllLoaded())
        state.SkipWithError("a resource did not load");
    state.SetItemsProcessed(state.iterations() * kResourceCount);
}
BENCHMARK(BM_LoadAsynchronously)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_IdleUpdate(benchmark::State& state) {
    TheFolder();
    AsyncLoadManager& manager = *AsyncLoadManager::Get();
    for (auto _ : state)
        manager.Update();
}
BENCHMARK(BM_IdleUpdate);

__attribute__((noinline)) void EmptyCall(AsyncLoadManager* manager) { benchmark::DoNotOptimize(manager); }

void BM_EmptyCall(benchmark::State& state) {
    TheFolder();
    AsyncLoadManager* const manager = AsyncLoadManager::Get();
    for (auto _ : state)
        EmptyCall(manager);
}
BENCHMARK(BM_EmptyCall);

} // namespace
