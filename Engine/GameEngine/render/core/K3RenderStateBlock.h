#pragma once

// The fixed-function device state a draw carries: 29 fields packed into
// three 32-bit words (depth, culling, alpha test, blending, colour write,
// stencil, fill mode, depth bias), and the blend modes that write into it.
// Plain value; the field table is built at compile time from the field
// widths, packing in order from bit 0 and starting a new word whenever a
// field would cross bit 32; inline so the default block is a constant.

#include <array>
#include <cstdint>

enum K3RenderStateField : int32_t {
    eRenderState_SlopeDepthBias = 0,
    eRenderState_ZEnable = 1,
    eRenderState_ZWrite = 2,
    eRenderState_ZFunc = 3,
    eRenderState_CullMode = 4,
    eRenderState_CullFlip = 5,
    eRenderState_AlphaTest = 6,
    eRenderState_AlphaFunc = 7,
    eRenderState_AlphaRef = 8,
    eRenderState_BlendEnable = 9,
    eRenderState_BlendOp = 10,
    eRenderState_SrcBlend = 11,
    eRenderState_DestBlend = 12,
    eRenderState_ColorWrite = 13,
    eRenderState_SeparateAlphaBlend = 14,
    eRenderState_BlendOpAlpha = 15,
    eRenderState_SrcBlendAlpha = 16,
    eRenderState_DestBlendAlpha = 17,
    eRenderState_StencilEnable = 18,
    eRenderState_StencilFail = 19,
    eRenderState_StencilZFail = 20,
    eRenderState_StencilPass = 21,
    eRenderState_StencilFunc = 22,
    eRenderState_StencilRef = 23,
    eRenderState_StencilMask = 24,
    eRenderState_StencilWriteMask = 25,
    eRenderState_FillMode = 26,
    eRenderState_DepthBounds = 27,
    eRenderState_SmallDepthBias = 28,
    eRenderState_Count = 29,
};

// Blend modes -1 ("Default") to 14; values outside act as "Normal".
enum BlendModeValue : int32_t {
    eBlendMode_Default = -1,
    eBlendMode_Normal = 0,
    eBlendMode_Alpha = 1,
};

// Render flags of AddBlendModeFlags; the same bits select the alpha-test and
// alpha-blended effect variants among the dynamic features.
constexpr uint32_t kBlendFlag_AlphaTest = 0x200;
constexpr uint32_t kBlendFlag_Alpha = 0x400;

// Where a field lives: {word, shift, mask}.
struct K3RenderStateFieldPlace {
    uint32_t mWord;
    uint32_t mShift;
    uint32_t mMask;
};

inline constexpr uint32_t kRenderStateFieldWidths[eRenderState_Count] = {1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1,
                                                                         3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1};

constexpr std::array<K3RenderStateFieldPlace, eRenderState_Count> BuildRenderStateFieldTable() {
    std::array<K3RenderStateFieldPlace, eRenderState_Count> table{};
    uint32_t word = 0;
    uint32_t shift = 0;
    for (int32_t i = 0; i < eRenderState_Count; ++i) {
        const uint32_t width = kRenderStateFieldWidths[i];
        if (shift + width > 32) {
            ++word;
            shift = 0;
        }
        table[i] = {word, shift, ((1u << width) - 1u) << shift};
        shift += width;
    }
    return table;
}

inline constexpr std::array<K3RenderStateFieldPlace, eRenderState_Count> kRenderStateFields =
    BuildRenderStateFieldTable();

struct K3RenderStateBlock {
    static constexpr int32_t kWordCount = 3;
    uint32_t mData[kWordCount] = {};

    // The engine's default state: every field 0 but less-or-equal depth
    // compare, clockwise culling, source factor one and all colour channels.
    static constexpr K3RenderStateBlock Default() {
        K3RenderStateBlock block;
        block.SetValue(eRenderState_ZFunc, 3);
        block.SetValue(eRenderState_CullMode, 1);
        block.SetValue(eRenderState_SrcBlend, 1);
        block.SetValue(eRenderState_ColorWrite, 15);
        return block;
    }

    constexpr void SetValue(int32_t field, uint32_t value) {
        const K3RenderStateFieldPlace& place = kRenderStateFields[field];
        mData[place.mWord] = (mData[place.mWord] & ~place.mMask) | ((value << place.mShift) & place.mMask);
    }
    constexpr uint32_t GetValue(int32_t field) const {
        const K3RenderStateFieldPlace& place = kRenderStateFields[field];
        return (mData[place.mWord] & place.mMask) >> place.mShift;
    }
    // Writes the mode's blend fields; the alpha test only when allowed.
    void SetBlendMode(int32_t mode, bool bAllowAlphaTest);

    bool operator==(const K3RenderStateBlock&) const = default;
};

// The block every new draw starts from.
inline constexpr K3RenderStateBlock kDefaultRenderStateBlock = K3RenderStateBlock::Default();

// ORs the mode's alpha-test and alpha-blended flags into the word.
void AddBlendModeFlags(int32_t mode, uint32_t& flags);
