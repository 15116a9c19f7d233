#pragma once

// Files for the engine's file streams: open by UTF-8 path, positioned reads
// and writes (safe from several threads on one file), size, truncation and
// anonymous temporary files. A file is an integer id; -1 is no file.

#include <cstdint>

namespace Win32 {

using FileId = int64_t;
constexpr FileId kInvalidFile = -1;

constexpr uint32_t kFileAccessRead = 1;
constexpr uint32_t kFileAccessWrite = 2;
// A file this open creates can be read and written by its owner only.
constexpr uint32_t kFileAccessOwnerOnly = 4;

enum FileDisposition : uint32_t {
    eFileCreateAlways = 0,   // create, or truncate an existing file
    eFileOpenAlways = 1,     // open, or create when missing
    eFileOpenExisting = 2,   // open an existing file only
};

enum class FileOpenFailure { eNone, eFailed, eNotARegularFile };
// Backslashes are taken as separators. Only regular files are opened: a
// folder, device, pipe or socket is refused without waiting for the other
// end of a pipe. kInvalidFile on failure, with its kind in `failure` when
// given.
FileId FileOpen(const char* path, uint32_t access, uint32_t disposition, FileOpenFailure* failure = nullptr);
// An anonymous file for reading and writing, gone when it is closed.
FileId FileCreateTemp();
void FileClose(FileId file);

// False on a system failure; the end of the file is no failure (fewer bytes).
bool FileReadAt(FileId file, void* buffer, uint32_t size, uint64_t position, uint32_t* completed);
bool FileWriteAt(FileId file, const void* buffer, uint32_t size, uint64_t position, uint32_t* completed);
bool FileGetSize(FileId file, uint64_t* size);
// Sets the end of the file (64-bit).
bool FileTruncate(FileId file, uint64_t size);
// Waits until the file's bytes are on the storage device.
bool FileFlush(FileId file);

} // namespace Win32
