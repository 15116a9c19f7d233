#pragma once

// A stream over an operating-system file. Streams over one opened file share
// one counted handle; reads and writes pass their position to the system, so
// workers may use one handle at once.

#include "GameEngine/resources/DataStream.h"
#include "Platform/win32/Win32File.h"

class FileHandle_Win {
public:
    static constexpr uint32_t kMaxPathLength = 260;

    FileHandle_Win(Win32::FileId file, const char* path);
    ~FileHandle_Win();
    FileHandle_Win(const FileHandle_Win&) = delete;
    FileHandle_Win& operator=(const FileHandle_Win&) = delete;

    Win32::FileId GetFile() const { return mFile; }
    uint64_t GetBasePosition() const { return mBasePosition; }
    const char* GetPath() const { return mPath; }

    RefCount mRefCount;

private:
    Win32::FileId mFile;
    uint64_t mBasePosition = 0;
    char mPath[kMaxPathLength] = {};
};

inline void PtrModifyRefCount(FileHandle_Win* handle, int32_t delta) {
    AdjustRefCountDestroyAtZero(handle, handle->mRefCount, delta);
}

class DataStreamFile_Win final : public DataStream {
public:
    // access: Win32::kFileAccessRead / kFileAccessWrite; disposition 0 create
    // or truncate, 1 open or create, 2 open existing. Empty on failure; a path
    // that is no regular file (a pipe, say) is refused at once, with a line
    // naming it.
    static Ptr<DataStream> OpenFile(const char* path, uint32_t access, uint32_t disposition);
    // An anonymous file, gone when the last stream over it is released.
    static Ptr<DataStream> CreateTempFile(const ResourceAddress& address);

    bool Read(DataStreamOp& op) override;
    void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    void GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) override;
    using DataStream::GetSubStream;
    // 64-bit: any size the system accepts. Only whole-file streams truncate.
    bool Truncate(uint64_t size) override;
    bool Flush() override;

    const Ptr<FileHandle_Win>& GetHandle() const { return mpHandle; }

private:
    DataStreamFile_Win(const ResourceAddress& address, const Ptr<FileHandle_Win>& handle, int32_t mode,
                       uint64_t start, uint64_t limit)
        : DataStream(address), mpHandle(handle), mFile(handle->GetFile()), mMode(mode), mStart(start),
          mSizeLimit(limit) {}

    Ptr<FileHandle_Win> mpHandle;
    Win32::FileId mFile;
    int32_t mMode;
    uint64_t mStart;
    uint64_t mSizeLimit;
};
