/*
 * Presents an operating-system file, or a range of one, as a data stream. OpenFile and
 * CreateTempFile wrap the system file in a counted FileHandle_Win, whose destructor closes it once
 * no stream holds it. Read and AsyncRead add the sort position and hand over to the base class;
 * ReadData and WriteData do the transfer itself at explicit offsets. GetSubStream narrows the
 * range while sharing the handle.
 */
#include "GameEngine/resources/DataStreamFile.h"

#include "GameEngine/core/Console.h"

#include <cstring>
#include <new>

FileHandle_Win::FileHandle_Win(Win32::FileId file, const char* path) : mFile(file) {
    // mPath starts zeroed and at most 259 of its 260 bytes are copied, so it stays terminated; a
    // null path leaves it empty.
    if (path) {
        // Kept for reference only; a longer path is cut.
        std::strncpy(mPath, path, kMaxPathLength - 1);
    }
}

FileHandle_Win::~FileHandle_Win() { Win32::FileClose(mFile); }

Ptr<DataStream> DataStreamFile_Win::OpenFile(const char* path, uint32_t access, uint32_t disposition) {
    Win32::FileOpenFailure failure;
    const Win32::FileId file = Win32::FileOpen(path, access, disposition, &failure);
    if (failure == Win32::FileOpenFailure::eNotARegularFile)
        ConsolePrintf("%s: not a regular file (a folder, device, pipe or socket); it is not opened\n", path);
    if (file == Win32::kInvalidFile)
        return nullptr;
    Ptr<FileHandle_Win> handle(new (std::nothrow) FileHandle_Win(file, path));
    // Nothing owns the file yet, so it is closed by hand here. Once the handle exists, its
    // destructor closes the file, even when making the stream below fails.
    if (!handle) {
        Win32::FileClose(file);
        return nullptr;
    }
    const ResourceAddress address = ResourceAddress::ConstructFromStringWithType(String(path), eResourceAddress_File);
    return new (std::nothrow) DataStreamFile_Win(address, handle, DataStreamInfo::kKindFile, 0, 0);
}

Ptr<DataStream> DataStreamFile_Win::CreateTempFile(const ResourceAddress& address) {
    const Win32::FileId file = Win32::FileCreateTemp();
    if (file == Win32::kInvalidFile)
        return nullptr;
    Ptr<FileHandle_Win> handle(new (std::nothrow) FileHandle_Win(file, ""));
    if (!handle) {
        Win32::FileClose(file);
        return nullptr;
    }
    return new (std::nothrow) DataStreamFile_Win(address, handle, DataStreamInfo::kKindFile, 0, 0);
}

bool DataStreamFile_Win::Read(DataStreamOp& op) {
    // Set before the base call, because a job takes its sort position from the op when it is
    // built. With mStart 4096 and offset 100, the base position plus 4196 is used.
    op.mSortPosition = mpHandle->GetBasePosition() + mStart + op.mOffset;
    return DataStream::Read(op);
}

void DataStreamFile_Win::AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    op.mSortPosition = mpHandle->GetBasePosition() + mStart + op.mOffset;
    DataStream::AsyncRead(out, op);
}

bool DataStreamFile_Win::ReadData(DataStreamOp& op) {
    // The range is applied to a copy, so the caller's op keeps its own offset and size and only
    // mCompleted is written back.
    DataStreamOp cut = op;
    CutToRange(cut, mStart, mSizeLimit);
    op.mCompleted = 0;
    // A read with nothing left inside the range succeeds with 0 bytes completed, unlike a write.
    if (!cut.mSize)
        return true;
    return Win32::FileReadAt(mFile, cut.mpBuffer, cut.mSize, cut.mOffset, &op.mCompleted);
}

bool DataStreamFile_Win::WriteData(DataStreamOp& op) {
    DataStreamOp cut = op;
    CutToRange(cut, mStart, mSizeLimit);
    op.mCompleted = 0;
    if (!cut.mSize)
        return op.mSize == 0;  // nothing of a non-empty write fits the range
    const bool ok = Win32::FileWriteAt(mFile, cut.mpBuffer, cut.mSize, cut.mOffset, &op.mCompleted);
    return ok;
}

void DataStreamFile_Win::GetInfo(DataStreamInfo& info, uint32_t flags) {
    info.mKind = mMode;
    info.mDevicePosition = mpHandle->GetBasePosition() + mStart;
    uint64_t size = 0;
    if ((flags & DataStreamInfo::kFlagSize) && Win32::FileGetSize(mFile, &size))
        info.mSize = RangeSize(size, mStart, mSizeLimit);
}

void DataStreamFile_Win::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    // Asking for the whole of the same resource answers this stream itself. Otherwise the
    // requested range is combined with this stream's own, so ranges can be nested.
    if (range.mResourceAddress.Equals(mResourceAddress) && range.mStart == 0 && range.mSize == 0) {
        out = this;
        return;
    }
    uint64_t start, size;
    CombineRanges(mStart, mSizeLimit, range.mStart, range.mSize, start, size);
    out = new (std::nothrow) DataStreamFile_Win(range.mResourceAddress, mpHandle, mMode, start, size);
}

bool DataStreamFile_Win::Flush() {
    return Win32::FileFlush(mFile);
}

bool DataStreamFile_Win::Truncate(uint64_t size) {
    // A range cannot move the end of the file it shows.
    if (mStart || mSizeLimit)
        return false;
    return Win32::FileTruncate(mFile, size);
}
