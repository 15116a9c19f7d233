#pragma once

// The ARGB words a texture holds for one region (little-endian, as the
// device stores ARGB8 texels); empty when it holds none.

#include "GameEngine/render/resources/K3Texture.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

inline std::vector<uint32_t> TexelWords(const K3Texture& texture, int32_t region = 0) {
    const std::span<const uint8_t> bytes = texture.GetRegionData(region);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}
