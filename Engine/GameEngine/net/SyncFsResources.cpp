/*
 * Digests, copies and deletes resources through their locations, reading and writing by way of
 * data streams. CopyResource does the work for both copy functions and turns into a move when the
 * source is to be deleted, which happens only after a complete copy.
 */
#include "GameEngine/net/SyncFsResources.h"

#include "GameEngine/net/HttpDigestPipe.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <memory>

namespace SyncFs {

String ComputeResourceMD5(const Ptr<ResourceConcreteLocation>& location, Symbol name) {
    if (!location)
        return String();
    Ptr<DataStream> stream;
    location->OpenResource(stream, name, kResourceOpenRead, 0);
    if (!stream)
        return String();
    const uint64_t size = stream->GetSize();
    // The pipe digests on a thread of its own while the next block is read.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kDigestBlockSize]);
    HttpDigestPipe digest;
    uint64_t offset = 0;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = block.get();
        // The last block is cut to what remains: 2621440 bytes are read as 1048576, 1048576 and
        // 524288.
        op.mSize = uint32_t(std::min<uint64_t>(kDigestBlockSize, size - offset));
        op.mOffset = offset;
        // A read that completes nothing has to end the loop, since the offset would no longer
        // advance. A short read just continues from where it stopped.
        if (!stream->Read(op) || op.mCompleted == 0)
            break;
        digest.Add(block.get(), op.mCompleted);
        offset += op.mCompleted;
    }
    return digest.Finish();
}

bool CopyResource(const Ptr<ResourceConcreteLocation>& source, Symbol sourceName,
                  const Ptr<ResourceConcreteLocation>& target, const String& targetName, bool deleteSource) {
    if (!source || !target)
        return false;
    Ptr<DataStream> input;
    source->OpenResource(input, sourceName, kResourceOpenRead, 0);
    if (!input)
        return false;
    Ptr<DataStream> output;
    target->Create(output, targetName, kResourceOpenWrite);
    if (!output)
        return false;
    // A short copy keeps the source and drops the partial target.
    const bool copied = input->CopyStream(output, 0, 0, 0) == input->GetSize();
    // Our hold on the output ends before the target may be deleted, as the input's does before the
    // source is.
    output = nullptr;
    if (!copied) {
        target->Delete(Symbol(targetName));
        return false;
    }
    if (deleteSource) {
        input = nullptr;
        source->Delete(sourceName);
    }
    return true;
}

bool CopyWithinLocation(const Ptr<ResourceConcreteLocation>& location, Symbol sourceName,
                        const String& targetName, bool deleteSource) {
    return CopyResource(location, sourceName, location, targetName, deleteSource);
}

void DeleteResource(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    const Symbol symbol(name);
    if (location && location->HasResource(symbol))
        location->Delete(symbol);
    // Runs even when the location is null or lacks the file, so an object loaded under that name
    // earlier is unloaded too.
    UnloadResource(name);
}

void UnloadResource(const String& name) { UnloadResourceHandle(Symbol(name)); }


} // namespace SyncFs
