#pragma once

// A fresh folder in the system's temporary folder, removed with everything in
// it by Remove() or at the latest when the object goes.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { Remove(); }

    // Makes a folder named "<prefix>_XXXXXX"; its full path (symbolic links
    // resolved) ending in "/", or empty when it cannot be made.
    const std::string& Create(const char* prefix) {
        Remove();
        std::string pattern = std::filesystem::temp_directory_path().string() + "/" + prefix + "_XXXXXX";
        if (::mkdtemp(pattern.data())) {
            std::error_code error;
            const std::filesystem::path full = std::filesystem::canonical(pattern, error);
            mPath = (error ? pattern : full.string()) + "/";
        }
        return mPath;
    }

    void Remove() {
        if (mPath.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
        mPath.clear();
    }

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};
