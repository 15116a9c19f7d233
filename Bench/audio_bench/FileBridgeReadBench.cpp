// The middleware's read callback over an engine folder location: 64 MiB in
// 16 KiB reads of a temporary file, against pread of the same file with the
// same buffer. The "ratio" counter is the bridge's throughput over pread's,
// both measured in this run.

#include "RefTiming.h"

#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "Platform/audio/Types.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares reading one large file through the audio file callbacks with reading it directly by
// descriptor. A single Folder, made on first use and kept until the program exits, writes the file
// and registers its directory as a resource location. PreadPass reaches the file by its disk path
// and BridgePass by its engine name. Each pass opens the file, reads it front to back into a
// caller's buffer and closes it, so opening and closing are part of both times.
constexpr uint32_t kFileBytes = 64u << 20;
constexpr uint32_t kReadBytes = 16u << 10;
const char* const kFileName = "bridge_read.bin";

// The file and the location holding it, for the whole run.
struct Folder {
    Folder() {
        Thread::Initialize();
        std::string pattern = std::filesystem::temp_directory_path().string() + "/audiobench_XXXXXX";
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; afterwards it holds the real folder name.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        mPath = pattern + "/";
        std::vector<uint8_t> block(1u << 20);
        // The shifted term steps every 512 bytes: byte 0 is 0, byte 512 is 3,585 mod 256 = 1, so
        // neighbouring 512-byte stretches differ.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 7 + (i >> 9));
        FILE* const file = std::fopen((mPath + kFileName).c_str(), "wb");
        if (!file)
            std::abort();
        // The 1 MiB block goes out 64 times. kFileBytes must stay a multiple of it, or the last
        // write would overshoot and BridgePass would reject the size.
        for (uint32_t written = 0; written < kFileBytes; written += uint32_t(block.size()))
            std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
        mLocationName = Symbol("<AudioBench>/");
        ResourceConcreteLocation_Directory::Create(mpLocation, mLocationName, String(mPath.c_str()), false);
        mBridgeName = FormatSoundFileName(mLocationName, Symbol(kFileName)).c_str();
    }
    ~Folder() {
        ShutdownFileSystem();
        // This reference is dropped before the locations are destroyed, so the folder no longer
        // holds its own at that point.
        mpLocation = nullptr;
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        // With an error_code, remove_all reports file system errors through it instead of
        // throwing, and an exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    std::string mPath;
    Symbol mLocationName;
    std::string mBridgeName;
    Ptr<ResourceConcreteLocation> mpLocation;
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

// One pass of pread over the whole file; false on a short read.
bool PreadPass(const std::string& path, std::vector<uint8_t>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool whole = true;
    // A full pass is 4,096 reads. The file size is a whole multiple of the read size, so even the
    // last read must fill the buffer.
    for (uint32_t at = 0; at < kFileBytes && whole; at += kReadBytes)
        whole = ::pread(fd, buffer.data(), kReadBytes, off_t(at)) == ssize_t(kReadBytes);
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return whole;
}

// One pass through the bridge: open, the reads, close.
bool BridgePass(const std::string& name, std::vector<uint8_t>& buffer) {
    unsigned int size = 0;
    void* handle = nullptr;
    if (FmodFileCallbacks::Open(name.c_str(), &size, &handle) != FMOD_OK || size != kFileBytes)
        return false;
    bool whole = true;
    for (uint32_t at = 0; at < kFileBytes && whole; at += kReadBytes) {
        unsigned int read = 0;
        // Status and count are both checked, so a successful status with too few bytes still ends
        // the pass as failed.
        whole = FmodFileCallbacks::Read(handle, buffer.data(), kReadBytes, &read) == FMOD_OK && read == kReadBytes;
    }
    FmodFileCallbacks::Close(handle);
    benchmark::DoNotOptimize(buffer.data());
    return whole;
}

void BM_PreadFloor64MiB(benchmark::State& state) {
    Folder& folder = TheFolder();
    std::vector<uint8_t> buffer(kReadBytes);
    for (auto _ : state)
        if (!PreadPass(folder.mPath + kFileName, buffer))
            state.SkipWithError("pread failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_PreadFloor64MiB)->Unit(benchmark::kMillisecond);

void BM_FileBridgeRead64MiB(benchmark::State& state) {
    Folder& folder = TheFolder();
    std::vector<uint8_t> buffer(kReadBytes);
    const std::string path = folder.mPath + kFileName;
    bool whole = PreadPass(path, buffer); // the file is in the page cache for both
    // The pass stands left of the &&, so it runs in full even after an earlier failure, while one
    // failure keeps whole false to the end.
    const double floorSeconds = AudioBench::BestSeconds(3, [&] { whole = PreadPass(path, buffer) && whole; });
    double bridgeSeconds = 1e30;
    for (auto _ : state) {
        const double spent = AudioBench::BestSeconds(1, [&] { whole = BridgePass(folder.mBridgeName, buffer) && whole; });
        bridgeSeconds = std::min(bridgeSeconds, spent);
    }
    if (!whole)
        state.SkipWithError("a read came back short");
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    // Both sides move the same number of bytes, so the times divide the other way round: 10 ms for
    // pread against 12.5 ms for the bridge gives 0.8.
    state.counters["ratio"] = floorSeconds / bridgeSeconds;
}
BENCHMARK(BM_FileBridgeRead64MiB)->Unit(benchmark::kMillisecond);

} // namespace
