/*
 * Times listing a folder of 10000 small files and opening every one of them, through the engine's
 * directory location and through plain POSIX calls as the floor. The four benchmarks share one
 * Folder, which TheFolder builds on its first call, before the timed loops start. Each benchmark
 * reports kFileCount items per iteration, so the item rate of a location benchmark can be set
 * directly against that of its floor.
 */
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFileCount = 10000;
constexpr uint32_t kFileSize = 64;

// One folder of small files for the whole run, removed at exit.
struct Folder {
    Folder() {
        // mkdtemp replaces the six X's in place, so they must end the string; the slash is added
        // only afterwards.
        std::string pattern = std::filesystem::temp_directory_path().string() + "/dirbench_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        mPath = pattern + "/";
        const std::string bytes(kFileSize, 'x');
        for (int i = 0; i < kFileCount; ++i) {
            char name[32];
            // Zero padding gives every name the same length: 42 becomes File_00042.dat, 14
            // characters, well inside the buffer.
            std::snprintf(name, sizeof name, "File_%05d.dat", i);
            mNames.emplace_back(name);
            FILE* const file = std::fopen((mPath + name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        ResourceConcreteLocation_Directory::Create(mpLocation, Symbol("<Bench>/"), String(mPath), false);
        // Symbols are made once here, so the open benchmark does not time their construction from
        // text.
        for (const std::string& name : mNames)
            mSymbols.emplace_back(name.c_str());
    }
    ~Folder() {
        // Our own reference goes first, then the engine's locations and registry, and the files on
        // disk last.
        mpLocation = nullptr;
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        // With an error code remove_all reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    std::string mPath;
    std::vector<std::string> mNames;
    std::vector<Symbol> mSymbols;
    Ptr<ResourceConcreteLocation> mpLocation;
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

// Lists the folder from disk and collects every name.
void BM_DirectoryLocationList(benchmark::State& state) {
    Folder& folder = TheFolder();
    // The cast is unchecked; it holds because the Folder constructor makes mpLocation with
    // ResourceConcreteLocation_Directory::Create.
    auto* const location = static_cast<ResourceConcreteLocation_Directory*>(folder.mpLocation.Get());
    for (auto _ : state) {
        location->GetDirectory()->Refresh();
        // A new set each pass starts empty, so building and freeing it is timed, as the vector of
        // names is in the floor.
        ResourceSymbolSet names;
        location->GetResourceNames(names, nullptr);
        benchmark::DoNotOptimize(names.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}
BENCHMARK(BM_DirectoryLocationList)->Unit(benchmark::kMillisecond);

// The floor: readdir and a stat of each entry, names kept.
void BM_DirectoryFloorList(benchmark::State& state) {
    Folder& folder = TheFolder();
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* const dir = ::opendir(folder.mPath.c_str());
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info;
            // The dot test comes first, so "." and ".." cost no stat. The entry name is resolved
            // against the open directory, which saves building a full path.
            if (entry->d_name[0] != '.' && ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(names.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}
BENCHMARK(BM_DirectoryFloorList)->Unit(benchmark::kMillisecond);

// Opens every file by name and reads it whole.
void BM_DirectoryLocationOpen(benchmark::State& state) {
    Folder& folder = TheFolder();
    char buffer[kFileSize];
    for (auto _ : state) {
        for (const Symbol& name : folder.mSymbols) {
            // Declared inside the loop, so the reference is released for each file within the
            // timed part, where the floor has its close.
            Ptr<DataStream> stream;
            folder.mpLocation->OpenResource(stream, name, kResourceOpenRead, 0);
            DataStreamOp op;
            op.mpBuffer = buffer;
            op.mSize = kFileSize;
            stream->Read(op);
            benchmark::DoNotOptimize(op.mCompleted);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}
BENCHMARK(BM_DirectoryLocationOpen)->Unit(benchmark::kMillisecond);

// The floor: open, pread and close by full path.
void BM_DirectoryFloorOpen(benchmark::State& state) {
    Folder& folder = TheFolder();
    char buffer[kFileSize];
    for (auto _ : state) {
        for (const std::string& name : folder.mNames) {
            // Joining folder and name is part of the timed work here.
            const int fd = ::open((folder.mPath + name).c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::pread(fd, buffer, kFileSize, 0));
            ::close(fd);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFileCount);
}
BENCHMARK(BM_DirectoryFloorOpen)->Unit(benchmark::kMillisecond);

} // namespace
