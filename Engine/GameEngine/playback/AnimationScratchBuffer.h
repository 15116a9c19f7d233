#pragma once

// The reading context of an animation's values: the stream they read from,
// and the animation's key data block, from which values of the newer layout
// take storage for their keys (the older layout gives none). Storage is
// handed out in order and never past the block.

#include <cstdint>

class MetaStream;

class AnimationScratchBuffer {
public:
    static constexpr uint32_t kAlignment = 32;

    AnimationScratchBuffer() = default;
    AnimationScratchBuffer(MetaStream* stream, uint8_t* keyData, uint32_t keyDataSize)
        : mpStream(stream), mpKeyData(keyData), mKeyDataSize(keyDataSize) {}

    // The next `size` bytes of the key data, rounded up to 4; null for a
    // negative size or when the block has no room for them.
    void* Allocate(int64_t size);
    // Raises the bytes handed out to the next multiple of 32 (at most the
    // block's size).
    void Align();

    uint32_t GetUsed() const { return mUsed; }
    uint32_t GetRemaining() const { return mUsed < mKeyDataSize ? mKeyDataSize - mUsed : 0; }

    MetaStream* mpStream = nullptr;
    uint8_t* mpKeyData = nullptr;
    uint32_t mKeyDataSize = 0;

private:
    uint32_t mUsed = 0;
};
