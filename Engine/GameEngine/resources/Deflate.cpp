#include "GameEngine/resources/Deflate.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <zlib.h>

#include <cstring>

// ---------------------------------------------------------------------------
// Compression through zlib, with its memory on the scratch heap.

namespace {

// Each zlib block is preceded by a header that says where it came from, so
// that a block the scratch heap could not serve goes back to the engine heap.
constexpr uint32_t kZlibBlockHeader = 16;
constexpr uint8_t kFromScratch = 0;
constexpr uint8_t kFromEngineHeap = 1;

voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size) {
    const uint64_t bytes = uint64_t(items) * size + kZlibBlockHeader;
    if (bytes > UINT32_MAX)
        return Z_NULL;
    auto* const scope = static_cast<TempHeapScope*>(opaque);
    auto* block = static_cast<uint8_t*>(scope->Alloc(uint32_t(bytes), 16));
    uint8_t origin = kFromScratch;
    if (!block) {
        block = static_cast<uint8_t*>(EngineHeap::Alloc(uint32_t(bytes), 16));
        origin = kFromEngineHeap;
    }
    if (!block)
        return Z_NULL;
    block[0] = origin;
    return block + kZlibBlockHeader;
}

// Scratch blocks go back when the scope closes.
void ZlibFree(voidpf, voidpf address) {
    if (!address)
        return;
    uint8_t* const block = static_cast<uint8_t*>(address) - kZlibBlockHeader;
    if (block[0] == kFromEngineHeap)
        EngineHeap::Free(block);
}

} // namespace

bool CompressRawDeflate(void* dest, uint32_t& destLength, const void* src, uint32_t srcLength) {
    TempHeapScope scope;
    z_stream stream{};
    stream.zalloc = &ZlibAlloc;
    stream.zfree = &ZlibFree;
    stream.opaque = &scope;
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    stream.avail_in = srcLength;
    stream.next_out = static_cast<Bytef*>(dest);
    stream.avail_out = destLength;
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        deflateEnd(&stream);
        return false;
    }
    destLength = uint32_t(stream.total_out);
    return deflateEnd(&stream) == Z_OK;
}

