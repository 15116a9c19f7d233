/*
 * Serves FMOD's file access from engine data streams. Open turns a two-part hexadecimal name into
 * a location and a resource, and puts the stream it gets in a heap-allocated handle; Read and Seek
 * work on that handle's position, and Close destroys it. Each callback holds the shared file lock
 * if one exists when it starts. Open and Read also make sure that their thread has an engine
 * context, and the contexts attached here stay listed until ShutdownFileSystem releases them.
 */
#include "GameEngine/audio/FmodFileBridge.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/TextHelpers.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Sixteen hexadecimal digits fill 64 bits exactly, so a value within this limit loses nothing when
// ParseHex shifts it.
constexpr int kMaxHexDigits = 16;

// One open file. The position is where the next read starts; reads may run
// past the end, so it is kept wider than any file the bridge opens.
struct SoundFileHandle {
    Ptr<DataStream> mpStream;
    uint64_t mPosition = 0;
};

// Guards the list separately from the file lock, because callbacks also run while no file lock
// exists.
std::mutex gContextLock;
std::vector<ThreadContext*> gBorrowedContexts;

constexpr uint32_t kFileLockSpinCount = 4000;
std::atomic<Win32::CriticalSection*> gpFileLock{nullptr};

// Holds the file-system lock, when there is one, for a callback's run.
class FileLockGuard {
public:
    // The pointer is loaded once and kept, so the destructor leaves the same lock that was
    // entered, even if gpFileLock changes during the callback.
    FileLockGuard() : mpLock(gpFileLock.load(std::memory_order_acquire)) {
        if (mpLock)
            mpLock->Enter();
    }
    ~FileLockGuard() {
        if (mpLock)
            mpLock->Leave();
    }
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;

private:
    Win32::CriticalSection* const mpLock;
};

// Parses text[0, end) as one hexadecimal number.
bool ParseHex(const char* text, const char* end, uint64_t& out) {
    // An empty half is refused here, so "/5" and "5/" both fail.
    if (text == end || end - text > kMaxHexDigits)
        return false;
    uint64_t value = 0;
    for (; text != end; ++text) {
        const int digit = HexDigitValue(*text);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "1a" gives 1, then 1 * 16 + 10 = 26.
        value = value << 4 | uint64_t(digit);
    }
    // Written only on success; a refused text leaves the caller's value alone.
    out = value;
    return true;
}

// The middleware's threads are not the engine's: give one a context before
// it runs engine code (the streams may need one).
void EnsureThreadContext() {
    if (Thread::GetCurrentContext())
        return;
    Thread::AttachExternalThread();
    ThreadContext* const context = Thread::GetCurrentContext();
    if (!context)
        return;  // every table context is taken: the read goes on without one
    const std::lock_guard<std::mutex> lock(gContextLock);
    // A thread adds its context once, since later calls return early on finding it.
    gBorrowedContexts.push_back(context);
}

} // namespace

String FormatSoundFileName(Symbol location, Symbol name) {
    // Room for two numbers of 16 digits, the slash and the terminating zero: 34 characters.
    char text[2 * kMaxHexDigits + 2];
    std::snprintf(text, sizeof(text), "%" PRIx64 "/%" PRIx64, location.GetCRC(), name.GetCRC());
    return String(text);
}

bool ParseSoundFileName(const char* text, Symbol& location, Symbol& name) {
    if (!text)
        return false;
    const char* slash = text;
    // Stops at the first slash. A second one would fall into the name half, where ParseHex refuses
    // it as no digit.
    while (*slash && *slash != '/')
        ++slash;
    if (*slash != '/')
        return false;
    const char* end = slash + 1;
    while (*end)
        ++end;
    uint64_t locationValue = 0;
    uint64_t nameValue = 0;
    // Both halves must parse before either output is written, so a failure never leaves a
    // half-changed pair.
    if (!ParseHex(text, slash, locationValue) || !ParseHex(slash + 1, end, nameValue))
        return false;
    location = Symbol::FromCrc(locationValue);
    name = Symbol::FromCrc(nameValue);
    return true;
}

void CreateFileSystemLock() {
    // A second call keeps the existing lock, which callbacks may be holding.
    if (gpFileLock.load(std::memory_order_acquire))
        return;
    void* const block = EngineHeap::AllocTagged(eAudio, uint32_t(sizeof(Win32::CriticalSection)), 16);
    // Release order publishes the pointer only after the lock is constructed. If the allocation
    // fails, the pointer stays null and the callbacks run without a lock.
    if (block)
        gpFileLock.store(new (block) Win32::CriticalSection(kFileLockSpinCount), std::memory_order_release);
}

void DestroyFileSystemLock() {
    // Taking the pointer out first makes a repeated call do nothing.
    Win32::CriticalSection* const lock = gpFileLock.exchange(nullptr, std::memory_order_acq_rel);
    if (!lock)
        return;
    lock->~CriticalSection();
    EngineHeap::Free(lock);
}

bool HasFileSystemLock() { return gpFileLock.load(std::memory_order_acquire) != nullptr; }

FMOD_RESULT InstallFileSystem(FMOD::System* system) {
    // The context list starts empty at start-up and after every
    // ShutdownFileSystem; contexts still listed stay until the next one.
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    // The two null pointers stand for the asynchronous read and cancel callbacks, so FMOD uses the
    // blocking Read and Seek. The -1 leaves its block alignment unchanged.
    return system->setFileSystem(FmodFileCallbacks::Open, FmodFileCallbacks::Close, FmodFileCallbacks::Read,
                                 FmodFileCallbacks::Seek, nullptr, nullptr, -1);
}

void ShutdownFileSystem() {
    std::vector<ThreadContext*> contexts;
    {
        const std::lock_guard<std::mutex> lock(gContextLock);
        // The swap empties the shared list under the mutex, and the contexts are then released
        // without holding it.
        contexts.swap(gBorrowedContexts);
    }
    for (ThreadContext* const context : contexts)
        Thread::ReleaseExternalContext(context);
}

namespace FmodFileCallbacks {

FMOD_RESULT Open(const char* name, unsigned int* fileSize, void** handle) {
    const FileLockGuard guard;
    // Outputs are cleared before anything can fail, so an error leaves a null handle and a size of
    // zero.
    if (handle)
        *handle = nullptr;
    if (fileSize)
        *fileSize = 0;
    if (!handle)
        return FMOD_ERR_FILE_NOTFOUND;
    EnsureThreadContext();
    Symbol locationName;
    Symbol resourceName;
    if (!ParseSoundFileName(name, locationName, resourceName))
        return FMOD_ERR_FILE_NOTFOUND;
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
    if (!location)
        return FMOD_ERR_FILE_NOTFOUND;
    Ptr<DataStream> stream;
    location->OpenResource(stream, resourceName, kResourceOpenRead, 0);
    if (!stream)
        return FMOD_ERR_FILE_NOTFOUND;
    // The middleware counts file bytes in 32 bits.
    const uint64_t size = stream->GetSize();
    // A size of 4294967295 still fits; one byte more would wrap to zero in the cast below.
    if (size > std::numeric_limits<unsigned int>::max())
        return FMOD_ERR_FILE_BAD;

    void* const block = EngineHeap::Alloc(uint32_t(sizeof(SoundFileHandle)), alignof(SoundFileHandle));
    if (!block)
        return FMOD_ERR_FILE_BAD;
    SoundFileHandle* const file = new (block) SoundFileHandle;
    file->mpStream = stream;
    if (fileSize)
        *fileSize = static_cast<unsigned int>(size);
    *handle = file;
    return FMOD_OK;
}

FMOD_RESULT Close(void* handle) {
    const FileLockGuard guard;
    if (!handle)
        return FMOD_OK;
    SoundFileHandle* const file = static_cast<SoundFileHandle*>(handle);
    // The handle was built by placement new, so its destructor is called by hand to drop the
    // stream reference before the block is freed.
    file->~SoundFileHandle();
    EngineHeap::Free(file);
    return FMOD_OK;
}

FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead) {
    const FileLockGuard guard;
    EnsureThreadContext();
    unsigned int done = 0;
    FMOD_RESULT result = FMOD_ERR_FILE_BAD;
    SoundFileHandle* const file = static_cast<SoundFileHandle*>(handle);
    if (file) {
        const uint64_t offset = file->mPosition;
        // Advances by the size asked for, not by the bytes delivered. With a 100-byte file, two
        // reads of 64 start at 0 and 64; the second can deliver 36 but leaves the position at 128.
        file->mPosition += size;
        if (file->mpStream && (buffer || size == 0)) {
            DataStreamOp op;
            op.mpBuffer = buffer;
            op.mSize = size;
            op.mOffset = offset;
            if (file->mpStream->Read(op) && op.mCompleted <= size) {
                done = op.mCompleted;
                // A short read still reports its bytes along with the end-of-file result; only a
                // full read, including one of size zero, returns FMOD_OK.
                result = done < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
            }
        }
    }
    if (bytesRead)
        *bytesRead = done;
    return result;
}

FMOD_RESULT Seek(void* handle, unsigned int position) {
    const FileLockGuard guard;
    if (!handle)
        return FMOD_ERR_FILE_BAD;
    static_cast<SoundFileHandle*>(handle)->mPosition = position;
    return FMOD_OK;
}

} // namespace FmodFileCallbacks
