#pragma once

// Scheduling the chunk jobs of a read from a chunked container.

#include "GameEngine/core/Job.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdint>
#include <vector>

class DataStreamContainerImpl;

inline constexpr uint32_t kFastChunkSize = 0x10000;
inline constexpr uint32_t kFastChunkShift = 16;

// The chunk holding a decoded position, and the position's offset in it.
inline void LocateChunk(uint64_t position, uint32_t chunkSize, uint64_t& chunk, uint32_t& offset) {
    if (chunkSize == kFastChunkSize) {
        chunk = position >> kFastChunkShift;
        offset = uint32_t(position & (kFastChunkSize - 1));
        return;
    }
    chunk = position / chunkSize;
    offset = uint32_t(position % chunkSize);
}

// What scheduling the chunks of one request produced.
struct ChunkSchedule {
    std::vector<JobHandleBase> mHandles;
    uint64_t mScheduled = 0;  // bytes the jobs must deliver
    uint32_t mCopied = 0;     // bytes copied or decoded at once
    int32_t mFailure = 0;
    // Asked for: the calling thread decodes the chunks itself rather than
    // start jobs for them.
    bool mbDecodeHere = false;
};

// Starts what the chunks of [position, position + size) need, into dest.
// Whole chunks decode straight into dest; partial ones go through the chunk
// cache and a copy. With mbDecodeHere, every chunk not cached is decoded
// before it returns, and jobs remain only for cached chunks still being
// decoded. Stops at the first failure.
void ScheduleChunks(DataStreamContainerImpl& implementation, uint64_t position, uint32_t size, uint8_t* dest,
                    const DataStreamOp& request, ChunkSchedule& schedule);
