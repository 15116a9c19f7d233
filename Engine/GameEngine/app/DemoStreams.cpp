// The demo's tour of the stream layer: the boot script is read by a job whose
// completion call runs on the main thread, then stored as a compressed and as
// an enciphered container and read back through the chunk pipeline.

#include "GameEngine/app/DemoStreams.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/win32/Win32File.h"

#include <cstring>
#include <vector>

namespace {

// Shared by Run and the completion call. It lives on Run's stack and its address is handed to the
// queue, so Run must not return between posting the call and seeing mbDelivered set.
struct ScriptRead {
    JobHandle<DataStreamOp> mJob;
    bool mbDelivered = false;
    std::vector<uint8_t> mBytes;
};

// Runs on the main thread when the main queue is drained.
void OnScriptRead(void* userData) {
    auto* read = static_cast<ScriptRead*>(userData);
    const DataStreamOp* op = read->mJob.GetOutput();
    // A failed job leaves mBytes empty, which Run later treats as a failure. The copy length is
    // mCompleted, so a short read takes over just the bytes that arrived.
    if (read->mJob.GetResult() == 0 && op && op->mpBuffer) {
        const auto* bytes = static_cast<const uint8_t*>(op->mpBuffer);
        read->mBytes.assign(bytes, bytes + op->mCompleted);
    }
    // Set on failure too, because Run's waiting loop has no other way out.
    read->mbDelivered = true;
}

// Stores the bytes in a memory container, opens that container and compares what it decodes to.
// When a step before the container write fails, storedSize keeps the caller's value, which is why
// Run starts it at 0.
bool ContainerRoundTrip(const std::vector<uint8_t>& bytes, bool encipher, uint64_t& storedSize) {
    Ptr<DataStream> source = DataStreamMemory::Create(Symbol("demo_source"));
    Ptr<DataStream> stored = DataStreamMemory::Create(Symbol("demo_container"));
    if (!source || !stored)
        return false;
    DataStreamOp write;
    // The operation has one non-const buffer pointer for both directions, so the const must be
    // cast away even though the bytes are the input here.
    write.mpBuffer = const_cast<uint8_t*>(bytes.data());
    write.mSize = uint32_t(bytes.size());
    if (!source->Write(write))
        return false;

    // With the chunk size set below, a script of 1000 bytes is cut into four chunks, the last
    // holding 232 bytes of it.
    ContainerWriteRequest request;
    request.mpDest = stored;
    request.mpSrc = source;
    // Small chunks, so even a short script spans several of them.
    request.mChunkSize = 256;
    request.mbEncipher = encipher;
    storedSize = WriteContainer(request);
    // A stored size of 0 counts as failure only when there was something to store.
    if (storedSize == 0 && !bytes.empty())
        return false;

    Ptr<DataStream> decoded;
    DataStream_Container::Open(decoded, stored);
    if (!decoded)
        return false;
    std::vector<uint8_t> back(bytes.size());
    DataStreamOp read;
    read.mpBuffer = back.data();
    read.mSize = uint32_t(back.size());
    // The completed count is checked as well as the content: the buffer starts zero-filled, so a
    // short read of data ending in zeros would otherwise compare equal.
    return decoded->Read(read) && read.mCompleted == back.size() && back == bytes;
}

} // namespace

bool DemoStreams::Run(const String& bootScriptPath) {
    Ptr<DataStream> file = DataStreamFile_Win::OpenFile(bootScriptPath.c_str(), Win32::kFileAccessRead, 2);
    if (!file) {
        ConsolePrintf("Streams: cannot open \"%s\"\n", bootScriptPath.c_str());
        return false;
    }

    ScriptRead read;
    DataStreamOp op;
    op.mSize = uint32_t(file->GetSize());
    file->AsyncRead(read.mJob, op);
    AsyncCallQueue* queue = AsyncCallQueue::Get();
    if (read.mJob.IsEmpty() || !queue) {
        ConsolePrintf("Streams: the read job did not start\n");
        return false;
    }
    queue->PostWhenDone(read.mJob, &OnScriptRead, &read, AsyncCallQueue::kMainQueue);
    int frames = 0;
    // Drain runs the completion call on this very thread, so the plain bool needs no lock. The
    // sleep gives the job time between drains.
    while (!read.mbDelivered) {
        Thread::Sleep(1);
        queue->Drain(AsyncCallQueue::kMainQueue);
        ++frames;
    }
    ConsolePrintf("Streams: boot script read by a job, %zu bytes, CRC-32 %08x, delivered after %d drain(s)\n",
                  read.mBytes.size(), Crc32(0, read.mBytes.data(), uint32_t(read.mBytes.size())), frames);

    // An empty script fails the tour, even if both containers hold it correctly.
    bool ok = !read.mBytes.empty();
    for (const bool encipher : {false, true}) {
        uint64_t storedSize = 0;
        const bool same = ContainerRoundTrip(read.mBytes, encipher, storedSize);
        ConsolePrintf("Streams: %s container of the script, %llu bytes stored, read back %s\n",
                      encipher ? "enciphered" : "compressed", static_cast<unsigned long long>(storedSize),
                      same ? "intact" : "DIFFERENT");
        // The round trip has already run by now, so a failed compressed container does not keep
        // the enciphered one from being tried and printed.
        ok = ok && same;
    }
    return ok;
}
