#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <array>

namespace {

struct StateField {
    uint32_t mWord;
    uint32_t mShift;
    uint32_t mMask;
};

constexpr uint32_t kFieldWidths[eRenderState_Count] = {1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1,
                                                        3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1};

constexpr std::array<StateField, eRenderState_Count> BuildFieldTable() {
    std::array<StateField, eRenderState_Count> table{};
    uint32_t word = 0;
    uint32_t shift = 0;
    for (int32_t i = 0; i < eRenderState_Count; ++i) {
        const uint32_t width = kFieldWidths[i];
        if (shift + width > 32) {
            ++word;
            shift = 0;
        }
        table[i] = {word, shift, ((1u << width) - 1u) << shift};
        shift += width;
    }
    return table;
}

constexpr std::array<StateField, eRenderState_Count> kFields = BuildFieldTable();
static_assert(kFields[eRenderState_DestBlend].mWord == 1 && kFields[eRenderState_DestBlend].mShift == 0);
static_assert(kFields[eRenderState_StencilFunc].mWord == 2 && kFields[eRenderState_SmallDepthBias].mShift == 30);

// Blend factors and operations as the block stores them.
constexpr uint32_t kOpAdd = 0;
constexpr uint32_t kOpReverseSubtract = 2;
constexpr uint32_t kZero = 0;
constexpr uint32_t kOne = 1;
constexpr uint32_t kInverseSourceColor = 3;
constexpr uint32_t kSourceAlpha = 4;
constexpr uint32_t kInverseSourceAlpha = 5;
constexpr uint32_t kDestinationColor = 8;

// Alpha test of a mode: 0 none, 1 greater than 127, 2 less or equal 127.
struct BlendModeRow {
    bool mbBlend;
    uint32_t mOperation;
    uint32_t mSource;
    uint32_t mDestination;
    int32_t mAlphaTest;
    uint32_t mFlags;
};

constexpr BlendModeRow kBlendModes[15] = {
    {false, 0, 0, 0, 0, 0},                                                       // Normal
    {true, kOpAdd, kSourceAlpha, kInverseSourceAlpha, 0, kBlendFlag_Alpha},       // Alpha
    {true, kOpAdd, kSourceAlpha, kInverseSourceAlpha, 1, kBlendFlag_Alpha | kBlendFlag_AlphaTest},
    {false, 0, 0, 0, 1, kBlendFlag_AlphaTest},                                    // Alpha Test
    {false, 0, 0, 0, 2, kBlendFlag_AlphaTest},                                    // Inverse Alpha Test
    {true, kOpAdd, kSourceAlpha, kOne, 0, 0},                                     // Add
    {true, kOpAdd, kDestinationColor, kZero, 0, 0},                               // Multiply
    {true, kOpAdd, kZero, kInverseSourceColor, 0, 0},                             // Inverse Multiply
    {true, kOpAdd, kSourceAlpha, kOne, 0, kBlendFlag_Alpha},                      // Alpha Add
    {true, kOpReverseSubtract, kSourceAlpha, kOne, 0, kBlendFlag_Alpha},          // Alpha Subtract
    {true, kOpAdd, kSourceAlpha, kInverseSourceAlpha, 2, kBlendFlag_Alpha},       // Alpha Inverse Alpha Test
    {true, kOpAdd, kSourceAlpha, kOne, 1, kBlendFlag_AlphaTest},                  // Add Alpha Test
    {true, kOpAdd, kSourceAlpha, kOne, 2, kBlendFlag_AlphaTest},                  // Add Inverse Alpha Test
    {true, kOpAdd, kDestinationColor, kZero, 1, kBlendFlag_AlphaTest},            // Multiply Alpha Test
    {true, kOpAdd, kDestinationColor, kZero, 2, kBlendFlag_AlphaTest},            // Multiply Inverse Alpha Test
};

const BlendModeRow& BlendRow(int32_t mode) {
    return kBlendModes[mode >= 0 && mode < 15 ? mode : 0];
}

} // namespace

K3RenderStateBlock K3RenderStateBlock::Default() {
    K3RenderStateBlock block;
    block.SetValue(eRenderState_ZFunc, 3);
    block.SetValue(eRenderState_CullMode, 1);
    block.SetValue(eRenderState_SrcBlend, kOne);
    block.SetValue(eRenderState_ColorWrite, 15);
    return block;
}

void K3RenderStateBlock::SetValue(int32_t field, uint32_t value) {
    const StateField& entry = kFields[field];
    mData[entry.mWord] = (mData[entry.mWord] & ~entry.mMask) | ((value << entry.mShift) & entry.mMask);
}

uint32_t K3RenderStateBlock::GetValue(int32_t field) const {
    const StateField& entry = kFields[field];
    return (mData[entry.mWord] & entry.mMask) >> entry.mShift;
}

void K3RenderStateBlock::SetBlendMode(int32_t mode, bool bAllowAlphaTest) {
    const BlendModeRow& row = BlendRow(mode);
    SetValue(eRenderState_BlendEnable, row.mbBlend ? 1 : 0);
    if (row.mbBlend) {
        SetValue(eRenderState_BlendOp, row.mOperation);
        SetValue(eRenderState_SrcBlend, row.mSource);
        SetValue(eRenderState_DestBlend, row.mDestination);
    }
    if (row.mAlphaTest != 0 && bAllowAlphaTest) {
        SetValue(eRenderState_AlphaTest, 1);
        SetValue(eRenderState_AlphaRef, 127);
        SetValue(eRenderState_AlphaFunc, row.mAlphaTest == 1 ? 4 : 3);
    } else {
        SetValue(eRenderState_AlphaTest, 0);
    }
}

bool K3RenderStateBlock::operator==(const K3RenderStateBlock& other) const {
    return mData[0] == other.mData[0] && mData[1] == other.mData[1] && mData[2] == other.mData[2];
}

void AddBlendModeFlags(int32_t mode, uint32_t& flags) {
    if (mode >= 0 && mode < 15)
        flags |= kBlendModes[mode].mFlags;
}
