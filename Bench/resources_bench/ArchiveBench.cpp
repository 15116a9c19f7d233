// Reading 1,000 resources out of one archive file against reading the same
// bytes from 1,000 separate files, both through the engine's file stream and
// with the files in the system's cache after the first pass.

#include "../../Tests/resources/ArchiveWriter.h"

#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/QBArchive2.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kResourceCount = 1000;
// Sizes from 1 to 8 KiB, like small scripts and property files.
constexpr size_t kMinSize = 1024;
// Multiplied by 97 below, so each size is 679 bytes past the last, wrapping within a range of
// 7168. Both are multiples of 7 and 97 is odd, so sizes repeat only after 1024 steps and all 1,000
// resources differ in length.
constexpr size_t kSizeStep = 7;
// Exclusive bound: the largest size reached is at most 8185. The read buffers are allocated with
// this many bytes, so raising the sizes means raising this too.
constexpr size_t kMaxSize = 8192;

void WriteFile(const std::filesystem::path& path, const ArchiveTest::Bytes& bytes) {
    // The stream closes on return, which flushes the bytes before a benchmark opens the file.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The resources as loose files and as one archive, in a temporary folder
// removed at exit.
class Fixture {
public:
    Fixture() {
        // The process id keeps two runs at the same time out of each other's folder.
        mFolder = std::filesystem::temp_directory_path() / ("archive_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(mFolder / "loose");
        ArchiveTest::ArchiveWriter writer(4);
        size_t size = kMinSize;
        for (int i = 0; i < kResourceCount; ++i) {
            const std::string name = "res" + std::to_string(i) + ".prop";
            ArchiveTest::Bytes bytes(size);
            for (size_t b = 0; b < size; ++b)
                bytes[b] = uint8_t(b * 31 + size_t(i));
            WriteFile(mFolder / "loose" / name, bytes);
            writer.Add(name, bytes);
            mNames.push_back(Symbol(name.c_str()));
            mPaths.push_back((mFolder / "loose" / name).string());
            mTotalBytes += size;
            // From 1024 this gives 1703, 2382 and so on up to 7814, then wraps to 1325, as (6790 +
            // 679) % 7168 is 301.
            size = kMinSize + (size - kMinSize + kSizeStep * 97) % (kMaxSize - kMinSize);
        }
        mArchivePath = (mFolder / "bench.qbarch").string();
        WriteFile(mArchivePath, ArchiveTest::WrapInContainer(writer.Build()));
    }
    ~Fixture() {
        std::error_code error;
        // The error_code overload reports failure instead of throwing, which in a destructor would
        // end the process.
        std::filesystem::remove_all(mFolder, error);
    }

    std::filesystem::path mFolder;
    std::string mArchivePath;
    // Built with the fixture, so making the symbols from strings is not timed.
    std::vector<Symbol> mNames;
    std::vector<std::string> mPaths;
    // Payload bytes only, without the archive's own overhead, so all three benchmarks report rates
    // over the same amount.
    uint64_t mTotalBytes = 0;
};

// Built on the first call and shared from then on. Each benchmark calls it before its timing loop,
// so writing the files is never timed.
Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

// The buffer must hold the whole stream, as its size is not checked here.
void ReadWhole(const Ptr<DataStream>& stream, std::vector<uint8_t>& buffer) {
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = uint32_t(stream->GetSize());
    stream->Read(op);
    benchmark::DoNotOptimize(buffer.data());
}

std::unique_ptr<QBArchive2> OpenArchive(const Fixture& fixture) {
    return QBArchive2::Open(DataStreamFile_Win::OpenFile(fixture.mArchivePath.c_str(), Win32::kFileAccessRead, 2));
}

void BM_Archive_Read1000(benchmark::State& state) {
    const Fixture& fixture = GetFixture();
    // Opened once outside the loop, so the timing covers only finding and reading the resources.
    const std::unique_ptr<QBArchive2> archive = OpenArchive(fixture);
    std::vector<uint8_t> buffer(kMaxSize);
    for (auto _ : state)
        for (const Symbol name : fixture.mNames)
            ReadWhole(archive->OpenResource(name), buffer);
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.mTotalBytes));
}
BENCHMARK(BM_Archive_Read1000)->Unit(benchmark::kMillisecond);

// The archive opened anew for each pass, as the loose files are.
void BM_Archive_OpenAndRead1000(benchmark::State& state) {
    const Fixture& fixture = GetFixture();
    std::vector<uint8_t> buffer(kMaxSize);
    for (auto _ : state) {
        const std::unique_ptr<QBArchive2> archive = OpenArchive(fixture);
        for (const Symbol name : fixture.mNames)
            ReadWhole(archive->OpenResource(name), buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.mTotalBytes));
}
BENCHMARK(BM_Archive_OpenAndRead1000)->Unit(benchmark::kMillisecond);

// Opening each file is part of the timing, and each temporary stream reference is dropped before
// the next file is opened.
void BM_SeparateFiles_Read1000(benchmark::State& state) {
    const Fixture& fixture = GetFixture();
    std::vector<uint8_t> buffer(kMaxSize);
    for (auto _ : state)
        for (const std::string& path : fixture.mPaths)
            ReadWhole(DataStreamFile_Win::OpenFile(path.c_str(), Win32::kFileAccessRead, 2), buffer);
    state.SetBytesProcessed(int64_t(state.iterations() * fixture.mTotalBytes));
}
BENCHMARK(BM_SeparateFiles_Read1000)->Unit(benchmark::kMillisecond);

} // namespace
