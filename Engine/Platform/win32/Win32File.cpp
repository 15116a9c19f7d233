/*
 * Maps file operations straight onto POSIX descriptors: a FileId is the descriptor widened to 64
 * bits, with no table or object behind it. FileOpen and FileCreateTemp hand out an id that the
 * caller owns until FileClose. Reads and writes name their own position, so the descriptor's
 * shared offset plays no part. Opening, transfers, flushing and truncation start again when a
 * signal interrupts them.
 */
#include "Platform/win32/Win32File.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32 {

namespace {

// pread/pwrite move at most this much per call.
constexpr size_t kMaxTransfer = 0x7FFFF000;

} // namespace

FileId FileOpen(const char* path, uint32_t access, uint32_t disposition, FileOpenFailure* failure) {
    FileOpenFailure ignored;
    FileOpenFailure& outcome = failure ? *failure : ignored;
    // Set first, so that an early return below reports a plain failure unless it says otherwise.
    outcome = FileOpenFailure::eFailed;
    if (!path || !*path)
        return kInvalidFile;
    int flags;
    switch (access & (kFileAccessRead | kFileAccessWrite)) {
    case kFileAccessRead: flags = O_RDONLY; break;
    case kFileAccessWrite: flags = O_WRONLY; break;
    case kFileAccessRead | kFileAccessWrite: flags = O_RDWR; break;
    default: return kInvalidFile;
    }
    switch (disposition) {
    case eFileCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case eFileOpenAlways: flags |= O_CREAT; break;
    case eFileOpenExisting: break;
    default: return kInvalidFile;
    }
    // POSIX leaves O_TRUNC with O_RDONLY unspecified, so a read-only eFileCreateAlways opens for
    // both and needs write permission on an existing file.
    if ((flags & O_TRUNC) && (flags & O_ACCMODE) == O_RDONLY)
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    // Most paths already use forward slashes and need no copy.
    std::string native;
    if (std::strchr(path, '\\')) {
        native = path;
        for (char& c : native)
            if (c == '\\')
                c = '/';
        // From here path points into native, which is why native is declared outside the branch.
        path = native.c_str();
    }
    // Without O_NONBLOCK, opening a pipe waits for a writer, perhaps for ever.
    // What was opened is checked on the descriptor itself, so nothing put in
    // the file's place between a check and the open can pass.
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, (access & kFileAccessOwnerOnly) ? 0600 : 0644);
    } while (fd < 0 && errno == EINTR);
    struct stat info;
    if (fd < 0) {
        // A socket, or a pipe opened for writing with no reader, fails here.
        if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode))
            outcome = FileOpenFailure::eNotARegularFile;
        return kInvalidFile;
    }
    const bool known = ::fstat(fd, &info) == 0;
    // A folder can open for reading without error, so it is caught here and not above.
    if (!known || !S_ISREG(info.st_mode)) {
        if (known)
            outcome = FileOpenFailure::eNotARegularFile;
        ::close(fd);
        return kInvalidFile;
    }
    // O_NONBLOCK was wanted for the open alone; the other status flags are written back unchanged.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return kInvalidFile;
    }
    outcome = FileOpenFailure::eNone;
    return FileId(fd);
}

FileId FileCreateTemp() {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
#ifdef O_TMPFILE
    // Not every file system supports O_TMPFILE. On failure a named file is made instead and
    // unlinked at once; it lives on through its descriptor.
    const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string name = std::string(dir) + "/engine-XXXXXX";
    const int temp = ::mkstemp(name.data());
    if (temp < 0)
        return kInvalidFile;
    ::unlink(name.c_str());
    return temp;
}

// Does not repeat close after EINTR: Linux has released the descriptor by then, and its number may
// already belong to another thread's file.
void FileClose(FileId file) {
    if (file >= 0)
        ::close(int(file));
}

// Loops because pread may return less than asked. After a failure, completed still tells how many
// bytes arrived before it.
bool FileReadAt(FileId file, void* buffer, uint32_t size, uint64_t position, uint32_t* completed) {
    uint32_t done = 0;
    bool ok = file >= 0 && (buffer || !size);
    while (ok && done < size) {
        const uint64_t at = position + done;
        // off_t cannot hold this position, so it counts as past the end: a read at 2^63 succeeds
        // with 0 bytes, while FileWriteAt fails there.
        if (at > uint64_t(INT64_MAX))
            break;
        // Without short reads, a size of 0xFFFFFFFF goes as 0x7FFFF000, 0x7FFFF000 and 0x1FFF
        // bytes.
        const size_t want = std::min<size_t>(size - done, kMaxTransfer);
        const ssize_t got = ::pread(int(file), static_cast<uint8_t*>(buffer) + done, want, off_t(at));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else if (got == 0) {
            break;  // end of file
        } else {
            done += uint32_t(got);
        }
    }
    if (completed)
        *completed = done;
    return ok;
}

bool FileWriteAt(FileId file, const void* buffer, uint32_t size, uint64_t position, uint32_t* completed) {
    uint32_t done = 0;
    bool ok = file >= 0 && (buffer || !size);
    while (ok && done < size) {
        const uint64_t at = position + done;
        if (at < position || at > uint64_t(INT64_MAX)) {
            ok = false;
            break;
        }
        const size_t want = std::min<size_t>(size - done, kMaxTransfer);
        const ssize_t put = ::pwrite(int(file), static_cast<const uint8_t*>(buffer) + done, want, off_t(at));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else if (put == 0) {
            // No progress is a failure, since trying again could loop for ever.
            ok = false;
        } else {
            done += uint32_t(put);
        }
    }
    if (completed)
        *completed = done;
    return ok;
}

bool FileGetSize(FileId file, uint64_t* size) {
    struct stat info;
    if (file < 0 || ::fstat(int(file), &info) != 0)
        return false;
    if (size)
        *size = uint64_t(info.st_size);
    return true;
}

bool FileFlush(FileId file) {
    if (file < 0)
        return false;
    int result;
    do {
        result = ::fsync(int(file));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FileTruncate(FileId file, uint64_t size) {
    // A larger size would turn negative as an off_t. Growing a file is allowed and fills the new
    // part with zeros.
    if (file < 0 || size > uint64_t(INT64_MAX))
        return false;
    int result;
    do {
        result = ::ftruncate(int(file), off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace Win32
