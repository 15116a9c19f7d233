// Reading every resource of an archive from its copy in the disk cache
// against reading the same bytes from the archive's own file. Both files sit
// on the same local disk (and in the system's file cache after the first
// pass), so the floor is the source read; the copy should cost no more.

#include "../../Tests/resources/ArchiveWriter.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/QBArchive2.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kResourceCount = 64;
constexpr size_t kResourceSize = 64 * 1024;

// An enciphered, compressed archive of 4 MiB in a temporary folder, and the
// cache folder beside it; both removed at exit.
class Fixture {
public:
    Fixture() {
        JobScheduler::Initialize(2);
        AsyncHeap::Initialize();
        DataStreamContainerCache::Initialize();
        mFolder = std::filesystem::temp_directory_path() / ("diskcache_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(mFolder / "cache");
        ArchiveTest::ArchiveWriter writer(4);
        for (int i = 0; i < kResourceCount; ++i) {
            const std::string name = "res" + std::to_string(i) + ".bin";
            ArchiveTest::Bytes bytes(kResourceSize);
            for (size_t b = 0; b < kResourceSize; ++b)
                bytes[b] = uint8_t((b * 31 + size_t(i)) ^ (b >> 9));
            writer.Add(name, bytes);
            mNames.push_back(Symbol(name.c_str()));
        }
        mArchivePath = (mFolder / "bench.qbarch").string();
        const ArchiveTest::Bytes file = ArchiveTest::WrapInContainer(writer.Build(), ArchiveTest::ContainerForm::Compressed);
        std::ofstream(mArchivePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        DiskCache::Initialize();
        DiskCache::CreateLocation(mpCacheLocation, String((mFolder / "cache").string().c_str()));
    }
    ~Fixture() {
        DiskCache::Shutdown();
        std::error_code error;
        std::filesystem::remove_all(mFolder, error);
    }

    std::unique_ptr<QBArchive2> Open() const {
        return QBArchive2::Open(DataStreamFile_Win::OpenFile(mArchivePath.c_str(), Win32::kFileAccessRead, 2));
    }

    std::filesystem::path mFolder;
    std::string mArchivePath;
    std::vector<Symbol> mNames;
    Ptr<ResourceConcreteLocation> mpCacheLocation;
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

void ReadAll(benchmark::State& state, QBArchive2& archive) {
    std::vector<uint8_t> buffer(kResourceSize);
    for (auto _ : state) {
        for (const Symbol name : GetFixture().mNames) {
            DataStreamOp op;
            op.mpBuffer = buffer.data();
            op.mSize = uint32_t(kResourceSize);
            if (!archive.OpenResource(name)->Read(op) || op.mCompleted != kResourceSize)
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kResourceCount * int64_t(kResourceSize));
}

void BM_DiskCache_ReadSourceArchive(benchmark::State& state) {
    const std::unique_ptr<QBArchive2> archive = GetFixture().Open();
    ReadAll(state, *archive);
}
BENCHMARK(BM_DiskCache_ReadSourceArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiskCache_ReadCachedCopy(benchmark::State& state) {
    const std::unique_ptr<QBArchive2> archive = GetFixture().Open();
    archive->SetCacheMode(1);
    DiskCache::Get()->Update();
    if (archive->IsCaching() || DiskCache::Get()->GetUnusableCount() != 0) {
        state.SkipWithError("not cached");
        return;
    }
    ReadAll(state, *archive);
    archive->StopCaching();
}
BENCHMARK(BM_DiskCache_ReadCachedCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
