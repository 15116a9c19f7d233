#pragma once

// A stream over one file of a resource directory that holds no file open:
// every operation opens the file through the directory, forwards the call and
// closes it again. The stream keeps the file's size itself. A stream made for
// a file still to be created creates it (truncating any file of that name) on
// its first use and opens it afterwards.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/DataStream.h"
#include "Platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>

class ResourceDirectory;

class DataStreamDeferred final : public DataStream {
public:
    // `pendingCreationName` non-empty: the file is created under that text on
    // first use. `kind` is what GetInfo reports as the stream kind.
    static Ptr<DataStream> Create(const Ptr<ResourceDirectory>& directory, Symbol name,
                                  const String& pendingCreationName, uint32_t mode, int32_t kind, uint64_t size);
    ~DataStreamDeferred() override;

    // Blocks of the "DataStreamDeferred" pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    // The raw primitives have nothing to work on: false.
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    // The size and kind known to the stream; the disk is not touched.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool Copy(DataStreamCopyOp& op) override;
    // A job that already failed when the file cannot be opened.
    void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;
    void AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;

    bool IsCreationPending();

private:
    DataStreamDeferred(const Ptr<ResourceDirectory>& directory, Symbol name, const String& pendingCreationName,
                       uint32_t mode, int32_t kind, uint64_t size);

    // The file's stream for one operation: created when creation is pending,
    // else opened. Null when that fails.
    Ptr<DataStream> OpenFile();
    void GrowTo(uint64_t end);
    void StartFailedJob(JobHandle<DataStreamOp>& out);

    Ptr<ResourceDirectory> mpDirectory;
    Symbol mName;
    String mPendingCreationName;
    uint32_t mMode;
    int32_t mKind;
    uint64_t mSize;
    Win32::CriticalSection mLock;  // guards the pending name and the size
};
