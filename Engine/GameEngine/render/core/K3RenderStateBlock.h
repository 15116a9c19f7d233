#pragma once

// The packed render state a draw carries: three 32-bit words holding the
// device states of one draw, field by field.

#include <cstdint>

struct K3RenderStateBlock {
    static constexpr int32_t kWordCount = 3;
    uint32_t mWords[kWordCount] = {0, 0, 0};

    bool operator==(const K3RenderStateBlock&) const = default;
};

// The engine's default state, which every new draw starts from. Every field
// packs its default as 0 until the field table gives them other values.
inline constexpr K3RenderStateBlock kDefaultRenderStateBlock{};
