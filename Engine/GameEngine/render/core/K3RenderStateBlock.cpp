#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <iterator>

namespace {

static_assert(kRenderStateFields[eRenderState_DestBlend].mWord == 1 &&
              kRenderStateFields[eRenderState_DestBlend].mShift == 0);
static_assert(kRenderStateFields[eRenderState_StencilFunc].mWord == 2 &&
              kRenderStateFields[eRenderState_SmallDepthBias].mShift == 30);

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

// Modes out of range read as Normal.
const BlendModeRow& BlendRow(int32_t mode) {
    return kBlendModes[mode >= 0 && mode < int32_t(std::size(kBlendModes)) ? mode : 0];
}

} // namespace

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

void AddBlendModeFlags(int32_t mode, uint32_t& flags) {
    flags |= BlendRow(mode).mFlags;
}
