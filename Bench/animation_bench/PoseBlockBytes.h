#pragma once

// A compressed skeleton pose block for the benchmarks: ranges near zero,
// counts, bone names 1 to `bones`, random frame codes near the middle of
// their ranges (an absolute frame, then `runLength` deltas, over and over),
// frame times at 30 per second and the delta runs after each absolute.

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

struct PoseBlockBytes {
    std::vector<uint8_t> bytes;
    uint32_t framesAt = 0;    // first frame code
    uint32_t framesEnd = 0;   // past the last frame code
};

inline PoseBlockBytes MakePoseBlockBytes(int32_t bones, int32_t frames, int32_t runLength, uint32_t seed) {
    const int32_t absolutes = frames / (runLength + 1);
    PoseBlockBytes block;
    std::vector<uint8_t>& out = block.bytes;
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const float ranges[6][3] = {{-0.01f, -0.01f, -0.01f}, {0.02f, 0.02f, 0.02f}, {-0.01f, -0.01f, -0.01f},
                                {0.02f, 0.02f, 0.02f},    {-1.0f, -1.0f, -1.0f}, {2.0f, 2.0f, 2.0f}};
    for (const auto& vector : ranges) {
        for (const float component : vector)
            u32(std::bit_cast<uint32_t>(component));
        u32(0);
    }
    u32(uint32_t(bones));
    u32(uint32_t(frames));
    u32(uint32_t(absolutes));
    u32(uint32_t(absolutes + 1));
    out.resize(128, 0);
    for (uint64_t bone = 1; bone <= uint64_t(bones); ++bone) {
        u32(uint32_t(bone));
        u32(0);
    }
    block.framesAt = uint32_t(out.size());
    std::mt19937 rng(seed);
    for (int32_t word = 0; word < absolutes * bones * 4; ++word)
        u32((rng() & 0x001FF9FFu) | 0x40100200u);
    for (int32_t word = 0; word < (frames - absolutes) * bones * 2; ++word)
        u32(rng());
    block.framesEnd = uint32_t(out.size());
    for (int32_t frame = 0; frame < frames; ++frame)
        u32(std::bit_cast<uint32_t>(float(frame) * (1.0f / 30.0f)));
    // No delta before the first absolute frame, `runLength` after each.
    u32(0);
    for (int32_t run = 0; run < absolutes; ++run)
        u32(uint32_t(runLength));
    return block;
}
