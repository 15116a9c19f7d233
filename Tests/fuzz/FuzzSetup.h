#pragma once

// What several fuzzers and seed makers set up before their first input.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/resources/Blowfish.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace FuzzSetup {

// The main thread, the shared cipher keyed, and a handle registry with its
// services and null record, for readers of described objects.
inline void StartHandles() {
    Thread::Initialize();
    Blowfish::InitSharedKey();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
}

// A fresh folder "<prefix>_XXXXXX/" in /dev/shm where there is one (the
// flushes of files written there cost little), else in the temporary
// folder; removed with its files when the process exits. Aborts when it
// cannot be made.
inline std::string MakeScratchFolder(const char* prefix) {
    static std::string folder;
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / (std::string(prefix) + "_XXXXXX")).string();
    if (!folder.empty() || !::mkdtemp(pattern.data()))
        abort();
    folder = pattern + "/";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

} // namespace FuzzSetup
