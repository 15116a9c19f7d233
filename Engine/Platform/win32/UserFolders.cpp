#include "Platform/win32/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32 {
namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeFolder() {
    const char* const home = std::getenv("HOME");
    if (home && home[0] == '/')
        return WithoutTrailingSeparators(home);
    const passwd* const entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? WithoutTrailingSeparators(entry->pw_dir) : "";
}

// The variable's value when it is an absolute path, else the home folder
// followed by `fallback`; empty when neither is known. No trailing "/".
std::string BaseFolder(const char* variable, const char* fallback) {
    const char* const value = std::getenv(variable);
    if (value && value[0] == '/')
        return WithoutTrailingSeparators(value);
    const std::string home = HomeFolder();
    return home.empty() ? home : home + fallback;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes every missing part of an absolute path; the parts made are private
// to the user.
bool MakeFolders(const std::string& path) {
    for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return IsFolder(path);
}

// <base>/<maker>/<rest>, made on demand; empty when a part is missing.
std::string MakerFolder(const char* variable, const char* fallback, const std::string& maker,
                        const std::string& rest) {
    const std::string base = BaseFolder(variable, fallback);
    if (base.empty() || maker.empty())
        return {};
    const std::string path = base + "/" + maker + "/" + rest;
    return MakeFolders(path) ? path : std::string();
}

std::string GameFolder(const char* variable, const char* fallback, const std::string& maker,
                       const std::string& game, const char* leaf) {
    return game.empty() ? std::string() : MakerFolder(variable, fallback, maker, game + "/" + leaf);
}

} // namespace

std::string GetUserDataFolder(const std::string& maker, const std::string& game) {
    return GameFolder("XDG_DATA_HOME", "/.local/share", maker, game, "");
}

// Under the user's own cache folder rather than the shared system temporary
// folder, where another user could foresee its names and take them first.
std::string GetUserTempFolder(const std::string& maker, const std::string& game) {
    return GameFolder("XDG_CACHE_HOME", "/.cache", maker, game, "Temp/");
}

std::string GetUserDiskCacheFolder(const std::string& maker, const std::string& game) {
    return GameFolder("XDG_CACHE_HOME", "/.cache", maker, game, "DiskCache/");
}

// Beside the games' folders, so no game's files are ever pruned with it.
std::string GetCrashDumpFolder(const std::string& maker) {
    return MakerFolder("XDG_DATA_HOME", "/.local/share", maker, "CrashDumps/");
}

// The maker's own folder of user data, shared by its games (the key store).
std::string GetMakerDataFolder(const std::string& maker) {
    return MakerFolder("XDG_DATA_HOME", "/.local/share", maker, "");
}

std::string GetWritableMakerDataFolder(const std::string& maker, std::string& problem) {
    const std::string base = BaseFolder("XDG_DATA_HOME", "/.local/share");
    if (base.empty() || maker.empty()) {
        problem = "no user data folder is known: neither XDG_DATA_HOME nor HOME names one";
        return {};
    }
    const std::string path = base + "/" + maker + "/";
    if (!MakeFolders(path)) {
        const int error = errno;
        struct stat info;
        const bool bTaken = ::stat(WithoutTrailingSeparators(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
        problem = path + " cannot be made: " + (bTaken ? std::string("a file has its name") : std::strerror(error));
        return {};
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        problem = path + " cannot be written: " + std::strerror(errno);
        return {};
    }
    return path;
}

std::string GetUserRuntimeFolder() {
    const char* const value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || value[0] != '/')
        return {};
    const std::string path = WithoutTrailingSeparators(value);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return path == "/" ? path : path + "/";
}

std::string GetUserDocumentsFolder() {
    const std::string base = BaseFolder("XDG_DOCUMENTS_DIR", "/Documents");
    return base.empty() ? base : (base == "/" ? base : base + "/");
}

} // namespace Win32
