/*
 * Serves key storage by moving one offset through a block it never frees.
 */
#include "GameEngine/playback/AnimationScratchBuffer.h"

void* AnimationScratchBuffer::Allocate(int64_t size) {
    if (size < 0 || !mpKeyData)
        return nullptr;
    const uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
    // The first test keeps the unsigned subtraction from wrapping.
    if (mUsed > mKeyDataSize || rounded > uint64_t(mKeyDataSize - mUsed))
        return nullptr;
    void* const storage = mpKeyData + mUsed;
    mUsed += uint32_t(rounded);
    return storage;
}

void AnimationScratchBuffer::Align() {
    // From 33 used bytes this gives 64, cut to 50 in a 50-byte block.
    const uint64_t aligned = (uint64_t(mUsed) + kAlignment - 1) & ~uint64_t(kAlignment - 1);
    mUsed = uint32_t(aligned < mKeyDataSize ? aligned : mKeyDataSize);
}
