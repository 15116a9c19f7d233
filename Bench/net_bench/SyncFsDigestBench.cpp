// The MD5 a synced file system takes of a 256 MiB resource in a folder,
// against the md5sum command over the same file in the same run.

#include "../../Tests/support/CommandOutput.h"
#include "../../Tests/support/TempFolder.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/net/SyncFsResources.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileSize = 256u << 20;

// There is no error text here: an empty mDigest or a null mpFiles is the sign of failure, and both
// benchmarks test for them before their loops.
struct DigestSetup {
    TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mpFiles;
    std::string mPath;
    std::string mDigest;  // md5sum's

    DigestSetup() {
        ConsoleBase::Initialize();
        const std::string folder = mFolder.Create("syncfs_digest_bench");
        mPath = folder + "object.bin";
        {
            // The inner scope closes the stream, so all data is flushed before md5sum reads the
            // file.
            std::vector<char> block(1u << 20);
            std::ofstream file(mPath, std::ios::binary | std::ios::trunc);
            for (size_t at = 0; at < kFileSize; at += block.size()) {
                // Each byte is its position in the file modulo 251. Since 251 does not divide the
                // block size, successive blocks differ: the second starts at 1,048,576 % 251 =
                // 149.
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = char((at + i) % 251);
                file.write(block.data(), std::streamsize(block.size()));
            }
        }
        ResourceConcreteLocation_Directory::Create(mpFiles, Symbol("<SyncFs Digest Bench>/"),
                                                   String(folder.c_str()), false);
        // Must follow the writing of the file, as this digest is what later results are compared
        // with.
        mDigest = Md5sum();
    }

    std::string Md5sum() const {
        std::string text;
        // The first 32 characters are the hex digest; the file name follows. A failed command or
        // shorter output gives an empty string.
        return CommandOutput::Read("md5sum '" + mPath + "'", text) && text.size() >= 32 ? text.substr(0, 32)
                                                                                      : std::string();
    }
};

DigestSetup& Get() {
    static DigestSetup setup;
    return setup;
}

void BM_SyncFsMd5sumCommand(benchmark::State& state) {
    DigestSetup& setup = Get();
    if (setup.mDigest.empty() || !setup.mpFiles)
        return state.SkipWithError("no file or no md5sum");
    for (auto _ : state) {
        if (setup.Md5sum() != setup.mDigest)
            return state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

void BM_ComputeResourceMD5(benchmark::State& state) {
    DigestSetup& setup = Get();
    if (setup.mDigest.empty() || !setup.mpFiles)
        return state.SkipWithError("no file or no md5sum");
    for (auto _ : state) {
        // Compared on every pass, so a wrong digest stops the run instead of yielding a rate.
        if (SyncFs::ComputeResourceMD5(setup.mpFiles, Symbol("object.bin")).ToStdString() != setup.mDigest)
            return state.SkipWithError("the digest differs from md5sum's");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

// Real time, because md5sum does its work in a child process.
BENCHMARK(BM_SyncFsMd5sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeResourceMD5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
