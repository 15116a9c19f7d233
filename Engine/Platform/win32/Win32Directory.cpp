/*
 * Lists, walks, changes and describes folders and files through POSIX calls while giving results
 * in Windows terms. Each path argument is first turned into a "/" path by NativePath, and failure
 * is told by the return value alone, with errno not translated. Both DirectoryListFolders forms
 * run the same recursive ListFolders, one with limits that never bite. Attributes come from
 * AttributesFromMode and times from FileTimeFromUnix, so listings and single-file queries agree.
 * No state is kept between calls, but relative paths depend on the process's current folder.
 */
#include "Platform/win32/Win32Directory.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Win32 {

namespace {

// A null path becomes an empty string, which callers then either refuse or take as the current
// folder.
std::string NativePath(const char* path) {
    std::string native(path ? path : "");
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

// On a mismatch the last '*' swallows one more character and matching restarts behind it; earlier
// stars never need revisiting. With "a*c" and "abcc", the first 'c' matches but the pattern ends
// too soon, so the star grows to "bc" and the final 'c' matches.
bool MatchesPattern(const char* pattern, const char* name) {
    // Iterative '*' matching with one back-tracking point.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && std::tolower((unsigned char)*pattern) == std::tolower((unsigned char)*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            // `resume` marks where the current attempt began, so each retry starts one character
            // later and the loop must end.
            name = ++resume;
        } else {
            return false;
        }
    }
    // For "*.*" and "readme" the name runs out with ".*" still unread; skipping it makes the match
    // succeed.
    while (*pattern == '*' || *pattern == '.')  // "*.*" matches names without a dot
        ++pattern;
    return !*pattern;
}

bool MatchesAll(const char* pattern) {
    return !pattern || !*pattern || (pattern[0] == '*' && (!pattern[1] || (pattern[1] == '.' && pattern[2] == '*' && !pattern[3])));
}

// Read-only is reported for non-folders only, and FILE_ATTRIBUTE_NORMAL only when no other bit is
// set.
uint32_t AttributesFromMode(const char* name, mode_t mode) {
    uint32_t attributes = 0;
    if (S_ISDIR(mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// An empty folder gives the bare name, not "/name", which would point at the root instead of the
// current folder.
std::string JoinPath(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

constexpr FolderWalkLimits kUnlimitedWalk{UINT32_MAX, SIZE_MAX, false};

// `depth` is the level of the folders being listed, 1 for the root's own. One directory stream
// stays open per level during the recursion.
FolderWalkResult ListFolders(const std::string& folder, const FolderWalkLimits& limits, uint32_t depth,
                             std::vector<std::string>& out) {
    DIR* const dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return FolderWalkResult::eUnreadable;
    const int dirFd = ::dirfd(dir);
    FolderWalkResult result = FolderWalkResult::eComplete;
    while (const dirent* entry = result != FolderWalkResult::eUnreadable ? ::readdir(dir) : nullptr) {
        struct stat info;
        // Without following links, a link to a folder is seen as a link and skipped, so the walk
        // cannot loop through one.
        if (IsDotOrDotDot(entry->d_name) || (limits.mbSkipHidden && entry->d_name[0] == '.') ||
            ::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // Checked only once a further folder is found, so exactly mMaxFolders folders still count
        // as complete. With mMaxDepth 1, a listed folder is still opened, and a subfolder in it
        // gives eLimitReached.
        if (depth > limits.mMaxDepth || out.size() >= limits.mMaxFolders) {
            result = FolderWalkResult::eLimitReached;
            if (out.size() >= limits.mMaxFolders)
                break;
            continue;
        }
        // A copy: the walk below grows `out`, which moves its strings.
        std::string child = JoinPath(folder, entry->d_name);
        out.push_back(child);
        const FolderWalkResult below = ListFolders(child, limits, depth + 1, out);
        // A limit met below does not stop the siblings, but eUnreadable ends the loop at every
        // level above. A later eComplete never hides an earlier limit.
        if (below != FolderWalkResult::eComplete)
            result = below;
    }
    ::closedir(dir);
    return result;
}

// A non-zero result makes nftw stop, so entries not yet visited remain.
int RemoveTreeEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path) == 0 ? 0 : -1; }

// The search starts before the last character to pass over a trailing "/": "a/b/" gives "b/". The
// result points into `path` and lives only as long as it.
const char* BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    return slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
}

} // namespace

bool DirectoryEnumerate(const char* directory, const char* pattern, std::vector<DirectoryEntry>& out) {
    out.clear();
    const std::string native = NativePath(directory);
    DIR* const dir = ::opendir(native.empty() ? "." : native.c_str());
    if (!dir)
        return false;
    const int dirFd = ::dirfd(dir);
    const bool all = MatchesAll(pattern);
    while (const dirent* entry = ::readdir(dir)) {
        const char* const name = entry->d_name;
        if (IsDotOrDotDot(name))
            continue;
        if (!all && !MatchesPattern(pattern, name))
            continue;
        struct stat info;
        // Links are followed here, unlike in ListFolders, so a link to a folder is listed as a
        // directory.
        if (::fstatat(dirFd, name, &info, 0) != 0)
            continue;  // vanished, or a dangling link
        out.push_back(DirectoryEntry{name, AttributesFromMode(name, info.st_mode)});
    }
    ::closedir(dir);
    return true;
}

// Makes only the last part of the path; its parent must exist. errno is tested before stat, which
// could overwrite it.
bool DirectoryCreate(const char* path) {
    const std::string native = NativePath(path);
    if (::mkdir(native.c_str(), 0777) == 0)
        return true;
    struct stat info;
    return errno == EEXIST && ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DirectoryListFolders(const char* root, std::vector<std::string>& out) {
    out.clear();
    return ListFolders(NativePath(root), kUnlimitedWalk, 1, out) == FolderWalkResult::eComplete;
}

FolderWalkResult DirectoryListFolders(const char* root, const FolderWalkLimits& limits, std::vector<std::string>& out) {
    out.clear();
    return ListFolders(NativePath(root), limits, 1, out);
}

bool DirectoryRemoveTree(const char* path) {
    const std::string native = NativePath(path);
    constexpr int kOpenFolders = 16;
    // FTW_DEPTH visits contents before their folder, since remove only takes empty folders;
    // FTW_PHYS keeps the walk from following links.
    return !native.empty() && ::nftw(native.c_str(), RemoveTreeEntry, kOpenFolders, FTW_DEPTH | FTW_PHYS) == 0;
}

bool DirectoryIsWritable(const char* path) {
    const std::string native = NativePath(path);
    // Making an entry in a folder needs search permission as well as write permission.
    return !native.empty() && ::access(native.c_str(), W_OK | X_OK) == 0;
}

uint32_t FileGetAttributes(const char* path) {
    const std::string native = NativePath(path);
    struct stat info;
    if (native.empty() || ::stat(native.c_str(), &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return AttributesFromMode(BaseName(native), info.st_mode);
}

bool FileSetAttributes(const char* path, uint32_t attributes) {
    const std::string native = NativePath(path);
    struct stat info;
    if (native.empty() || ::stat(native.c_str(), &info) != 0)
        return false;
    // Setting and then clearing read-only may lose permissions: 0664 becomes 0444, then 0644.
    mode_t mode = info.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(native.c_str(), mode) == 0;
}

// Times before 1601 become 0, and part ticks are dropped: 250 ns adds 2.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    const int64_t since1601 = seconds + int64_t(kFileTimeUnixEpochSeconds);
    if (since1601 < 0)
        return 0;
    return uint64_t(since1601) * kFileTimeTicksPerSecond + nanoseconds / 100;
}

bool FileGetInformation(const char* path, FileInformation& out) {
    const std::string native = NativePath(path);
    if (native.empty())
        return false;
    struct statx info;
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return false;
    out.mSize = info.stx_size;
    // The birth time field is meaningful only when statx sets its mask bit.
    const statx_timestamp& created = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    out.mCreationTime = FileTimeFromUnix(created.tv_sec, created.tv_nsec);
    out.mLastWriteTime = FileTimeFromUnix(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    out.mChangeTime = FileTimeFromUnix(info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec);
    out.mVolume = (uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor;
    out.mFileIndex = info.stx_ino;
    return true;
}

bool DirectoryGetFreeSpace(const char* path, uint64_t& out) {
    const std::string native = NativePath(path);
    struct statvfs info;
    if (native.empty() || ::statvfs(native.c_str(), &info) != 0)
        return false;
    // Widened before multiplying, so the product is computed in 64 bits.
    out = uint64_t(info.f_bavail) * info.f_frsize;
    return true;
}

// lstat looks at a link itself, so a link to a folder can be deleted and its target stays.
bool FileDelete(const char* path) {
    const std::string native = NativePath(path);
    struct stat info;
    // Like DeleteFile: folders are not files.
    if (native.empty() || ::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::unlink(native.c_str()) == 0;
}

bool FileMoveReplace(const char* from, const char* to) {
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    struct stat info;
    if (source.empty() || target.empty() || ::lstat(source.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // rename does not copy, so a move to another file system fails and leaves the source in place.
    return ::rename(source.c_str(), target.c_str()) == 0;
}

bool GetFullPath(const char* path, std::string& out) {
    const std::string native = NativePath(path);
    char* const resolved = ::realpath(native.empty() ? "." : native.c_str(), nullptr);
    if (!resolved)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool GetCurrentDirectory(std::string& out) {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return false;
    out = buffer;
    return true;
}

// The first variable set decides, even if its value is unusable; later ones are not tried.
bool GetTempPath(std::string& out) {
    out = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* const value = std::getenv(name)) {
            out = value;
            break;
        }
    struct stat info;
    // An empty value fails here, before back() is called, which needs a non-empty string.
    if (::stat(out.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (out.back() != '/')
        out += '/';
    return true;
}

} // namespace Win32
