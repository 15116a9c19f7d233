#pragma once

// Folders and file attributes for the engine's resource directories:
// enumeration with a wildcard pattern, attributes (read-only, hidden,
// directory), size and times, folder creation, deletion and moves. Paths are
// UTF-8; backslashes are taken as separators. Times are Windows file times
// (100 ns ticks since 1601-01-01 UTC).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Win32 {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct DirectoryEntry {
    std::string mName;
    uint32_t mAttributes = 0;
};

// The entries of `directory` whose names match `pattern` ('*' any run, '?'
// one character, letters in either case; "*" and "*.*" match all), "." and
// ".." excluded, in the order the system gives them. A name beginning with
// "." is hidden; a file without the owner's write permission is read-only.
// False when the folder cannot be read (out is then empty).
bool DirectoryEnumerate(const char* directory, const char* pattern, std::vector<DirectoryEntry>& out);
// True when the folder was made or already exists as a folder.
bool DirectoryCreate(const char* path);
// Every folder below `root`, depth first, each folder's own in the order the
// system gives them, as `root` joined with the names by "/"; links to folders
// are neither listed nor entered. False at the first folder that cannot be
// read: out then holds the folders found before it.
bool DirectoryListFolders(const char* root, std::vector<std::string>& out);

// How far a bounded folder walk goes.
struct FolderWalkLimits {
    // Levels below the root that are listed: 1 lists the root's own folders.
    uint32_t mMaxDepth = 1;
    // The walk stops once it has listed this many folders.
    size_t mMaxFolders = SIZE_MAX;
    // Folders whose names begin with "." are neither listed nor entered.
    bool mbSkipHidden = true;
};
enum class FolderWalkResult { eComplete, eLimitReached, eUnreadable };
// DirectoryListFolders within the limits: eLimitReached when a folder was
// left out for its depth or for the count, eUnreadable (with the folders
// found before) at the first folder that cannot be read.
FolderWalkResult DirectoryListFolders(const char* root, const FolderWalkLimits& limits, std::vector<std::string>& out);
// Deletes the folder and everything in it; links are deleted, not followed.
// False when anything could not be deleted.
bool DirectoryRemoveTree(const char* path);

// INVALID_FILE_ATTRIBUTES when the path does not exist.
uint32_t FileGetAttributes(const char* path);
// Whether this process may make and change files in the folder.
bool DirectoryIsWritable(const char* path);
// Only the read-only bit acts: set, it removes every write permission;
// clear, it gives the owner write permission.
bool FileSetAttributes(const char* path, uint32_t attributes);

struct FileInformation {
    uint64_t mSize = 0;
    uint64_t mCreationTime = 0;   // birth time where the file system keeps one, else the change time
    uint64_t mLastWriteTime = 0;
    // When the file's bytes or entry last changed; unlike the write time, no
    // program can set it back.
    uint64_t mChangeTime = 0;
    // Which file it is: the volume and the file's number on it (a file
    // written anew and renamed into place has another number).
    uint64_t mVolume = 0;
    uint64_t mFileIndex = 0;
};
bool FileGetInformation(const char* path, FileInformation& out);
// Bytes an unprivileged user may still write on the volume holding `path`.
bool DirectoryGetFreeSpace(const char* path, uint64_t& out);

bool FileDelete(const char* path);
// Moves a file, replacing an existing file at the target.
bool FileMoveReplace(const char* from, const char* to);

// The absolute form of an existing path, symbolic links resolved.
bool GetFullPath(const char* path, std::string& out);
bool GetCurrentDirectory(std::string& out);
// The folder for temporary files, with a trailing "/": the first of TMPDIR,
// TMP, TEMP and TEMPDIR that is set, else "/tmp". False when that is no folder.
bool GetTempPath(std::string& out);

// Seconds since 1970 (UTC) and a Windows file time.
constexpr uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr uint64_t kFileTimeUnixEpochSeconds = 11644473600;
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

} // namespace Win32
