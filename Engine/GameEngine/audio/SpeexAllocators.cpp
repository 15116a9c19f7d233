/*
 * Serves the Speex library's memory calls from one of two heaps, chosen by a flag that is set and
 * not cleared again. Blocks from the C runtime carry a marker just below the pointer handed out.
 * The free hook goes by that marker and not by the flag, so both kinds of block can be alive at
 * once.
 */
#include "GameEngine/audio/SpeexAllocators.h"

#include "GameEngine/core/EngineHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSpeexAlignment = 32;
// A runtime block starts this far before the pointer handed out, which keeps
// the runtime's 16-byte alignment; its last word holds the marker. An engine
// heap block has the heap's magic word in the same place.
constexpr size_t kRuntimePrefix = 16;
constexpr uint32_t kRuntimeMarker = 0x52554E54;

std::atomic<bool> gInstalled{false};

// Reads the four bytes just below the block, so the pointer must be one that a hook returned.
uint32_t MarkerOf(const void* block) {
    uint32_t marker;
    std::memcpy(&marker, static_cast<const char*>(block) - sizeof(marker), sizeof(marker));
    return marker;
}

// For a base at 0x1000 the block is 0x1010 and the marker fills 0x100C to 0x100F. A null base
// stays null, which passes a failed allocation on to the library.
void* FromRuntime(void* base) {
    if (!base)
        return nullptr;
    char* const block = static_cast<char*>(base) + kRuntimePrefix;
    std::memcpy(block - sizeof(kRuntimeMarker), &kRuntimeMarker, sizeof(kRuntimeMarker));
    return block;
}

void* RuntimeBase(void* block) { return static_cast<char*>(block) - kRuntimePrefix; }

} // namespace

void InstallSpeexAllocators() { gInstalled.store(true, std::memory_order_release); }

bool SpeexAllocatorsInstalled() { return gInstalled.load(std::memory_order_acquire); }

extern "C" void* SpeexHookCalloc(size_t count, size_t size) {
    // Keeps the product within 32 bits, because it is cast to uint32_t for the engine heap.
    // Testing size first avoids a division by zero.
    if (size && count > UINT32_MAX / size)
        return nullptr;
    const size_t bytes = count * size;
    if (!SpeexAllocatorsInstalled())
        return FromRuntime(std::calloc(bytes + kRuntimePrefix, 1));
    void* const block = EngineHeap::AllocTagged(eAudio, uint32_t(bytes), kSpeexAlignment);
    if (block)
        std::memset(block, 0, bytes);
    return block;
}

extern "C" void* SpeexHookRealloc(void* block, size_t size) {
    if (SpeexAllocatorsInstalled())
        return nullptr;
    if (!block)
        return SpeexHookCalloc(1, size);
    if (MarkerOf(block) != kRuntimeMarker || size > UINT32_MAX)
        return nullptr;
    // When the runtime cannot resize the block, null comes back and the old block is still the
    // caller's to free.
    return FromRuntime(std::realloc(RuntimeBase(block), size + kRuntimePrefix));
}

extern "C" void SpeexHookFree(void* block) {
    if (!block)
        return;
    if (MarkerOf(block) == kRuntimeMarker)
        std::free(RuntimeBase(block));
    else
        EngineHeap::Free(block);
}
