#pragma once

// Fills a queue's write buffer with messages no handler takes, down to the
// last byte a message header fits in, so that the next append fails.

#include "GameEngine/audio/AudioThreadQueues.h"

#include <cstdint>
#include <vector>

namespace SoundTest {

inline void FillQueue(AudioCommandQueue& queue) {
    const Symbol filler("Filler");
    const std::vector<uint8_t> block(256, 0);
    while (queue.Append(filler, block.data(), uint32_t(block.size()))) {
    }
    while (queue.Append(filler)) {
    }
}

} // namespace SoundTest
