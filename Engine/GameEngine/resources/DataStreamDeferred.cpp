/*
 * Forwards stream operations to a file stream obtained anew for each call. OpenFile is the common
 * entry: it creates the file while a creation name is pending and opens it by name otherwise. The
 * lock covers the pending name and the cached size, but not the forwarded read, write or copy.
 * GetInfo answers from the cached values, which creation resets and GrowTo raises.
 */
#include "GameEngine/resources/DataStreamDeferred.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include <new>

namespace {

constexpr int32_t kPoolInitialCount = 16;
constexpr int32_t kPoolGrowCount = 16;
constexpr int32_t kPoolCategory = -3;  // the category of the engine's object pools

// Made on first use and never destroyed: a stream may be freed at exit.
BlockPool* DeferredPool() {
    // Placement into static storage means no destructor is registered for the pool, and the static
    // pointer makes construction happen once even with several threads.
    alignas(BlockPool) static unsigned char storage[sizeof(BlockPool)];
    static BlockPool* const pool = new (storage) BlockPool(
        false, "DataStreamDeferred", int32_t(sizeof(DataStreamDeferred)), kPoolInitialCount, kPoolGrowCount,
        kPoolCategory);
    return pool;
}

} // namespace

// Being noexcept, a null return makes the new expression skip the constructor, so Create then
// hands back a null stream.
void* DataStreamDeferred::operator new(size_t size) noexcept {
    return DeferredPool()->Alloc(uint32_t(size), "DataStreamDeferred");
}

void DataStreamDeferred::operator delete(void* block) noexcept {
    if (block)
        DeferredPool()->Free(block);
}

Ptr<DataStream> DataStreamDeferred::Create(const Ptr<ResourceDirectory>& directory, Symbol name,
                                           const String& pendingCreationName, uint32_t mode, int32_t kind,
                                           uint64_t size) {
    // The constructor dereferences the directory for the stream's address, so null must be stopped
    // here.
    if (!directory)
        return nullptr;
    return new DataStreamDeferred(directory, name, pendingCreationName, mode, kind, size);
}

DataStreamDeferred::DataStreamDeferred(const Ptr<ResourceDirectory>& directory, Symbol name,
                                       const String& pendingCreationName, uint32_t mode, int32_t kind, uint64_t size)
    : DataStream(directory->GetAddress().CreateChild(name)),
      mpDirectory(directory),
      mName(name),
      mPendingCreationName(pendingCreationName),
      mMode(mode),
      mKind(kind),
      mSize(size) {}

DataStreamDeferred::~DataStreamDeferred() {
    mPendingCreationName.clear();
    mpDirectory = nullptr;
}

// The lock is held across the creation, so two threads making the first use cannot both create the
// file and truncate each other's data. A failed creation leaves the name pending, and the next
// operation tries again. Even a read triggers the creation.
Ptr<DataStream> DataStreamDeferred::OpenFile() {
    Ptr<DataStream> file;
    Win32::ScopedLock lock(mLock);
    if (!mPendingCreationName.empty()) {
        mpDirectory->CreateFileStream(file, mPendingCreationName, mMode);
        if (file) {
            mPendingCreationName.clear();
            // Creation truncates: whatever size was known is gone.
            mSize = 0;
        }
        return file;
    }
    mpDirectory->OpenFileStream(file, mName, mMode, 0);
    return file;
}

// Only ever raises the size: with 1000 known, a write ending at 400 changes nothing, while one
// ending at 1200 makes it 1200.
void DataStreamDeferred::GrowTo(uint64_t end) {
    Win32::ScopedLock lock(mLock);
    if (end > mSize)
        mSize = end;
}

bool DataStreamDeferred::IsCreationPending() {
    Win32::ScopedLock lock(mLock);
    return !mPendingCreationName.empty();
}

bool DataStreamDeferred::Read(DataStreamOp& op) {
    // Cleared before opening, so a failed open reports zero bytes rather than a stale count.
    op.mCompleted = 0;
    const Ptr<DataStream> file = OpenFile();
    return file && file->Read(op);
}

bool DataStreamDeferred::Write(DataStreamOp& op) {
    op.mCompleted = 0;
    const Ptr<DataStream> file = OpenFile();
    if (!file || !file->Write(op))
        return false;
    GrowTo(op.mOffset + op.mCompleted);
    return true;
}

bool DataStreamDeferred::ReadData(DataStreamOp&) { return false; }

bool DataStreamDeferred::WriteData(DataStreamOp&) { return false; }

// While creation is pending, this reports the size given at construction. The flags are ignored.
void DataStreamDeferred::GetInfo(DataStreamInfo& info, uint32_t) {
    Win32::ScopedLock lock(mLock);
    info.mSize = mSize;
    info.mKind = mKind;
}

bool DataStreamDeferred::Copy(DataStreamCopyOp& op) {
    op.mCopied = 0;
    const Ptr<DataStream> file = OpenFile();
    if (!file)
        return false;
    const bool ok = file->Copy(op);
    GrowTo(op.mSrcOffset + op.mCopied);
    return ok;
}

// Without a scheduler the handle stays empty, so callers must be ready for that as well as for a
// failed job.
void DataStreamDeferred::StartFailedJob(JobHandle<DataStreamOp>& out) {
    out = JobHandle<DataStreamOp>();
    if (JobScheduler* const scheduler = GetJobScheduler())
        out = scheduler->GetCompletedJob(eJobResult_Failed);
}

void DataStreamDeferred::AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    const Ptr<DataStream> file = OpenFile();
    if (!file)
        return StartFailedJob(out);
    file->AsyncRead(out, op);
}

void DataStreamDeferred::AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    const Ptr<DataStream> file = OpenFile();
    if (!file)
        return StartFailedJob(out);
    file->AsyncWrite(out, op);
}
