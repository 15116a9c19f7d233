#pragma once

// The user's folders of a benchmarked engine under a temporary home, and the
// game folder it plays; both go when the home does.

#include "GameEngine/services/EngineProcess.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class BenchHome {
public:
    explicit BenchHome(const std::string& gameFolder) {
        mHome = std::filesystem::temp_directory_path() / ("engine_bench_" + std::to_string(::getpid()));
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const std::filesystem::path folder = mHome / name;
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
        std::filesystem::create_directories(gameFolder);
        EngineProcess::SetGameFolder(gameFolder.c_str());
    }
    ~BenchHome() {
        EngineProcess::SetGameFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(mHome, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    const std::filesystem::path& Path() const { return mHome; }

private:
    std::filesystem::path mHome;
};
