/*
 * Turns blend mode and depth function numbers into fields of a render state block, and hashes the
 * field layout. One table drives the blend side: SetBlendMode writes a row's states,
 * AddBlendModeFlags collects its flags and GetAlphaBlendMode returns its alpha variant. The three
 * treat a mode outside the table differently: it is set as Normal, adds no flags, and is passed
 * through unchanged unless it is Default.
 */
#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <algorithm>
#include <iterator>

namespace {

// Pins a few field positions, so a layout change that moves them stops the build.
static_assert(kRenderStateFields[eRenderState_DestBlend].mWord == 1 &&
              kRenderStateFields[eRenderState_DestBlend].mShift == 0);
static_assert(kRenderStateFields[eRenderState_StencilFunc].mWord == 2 &&
              kRenderStateFields[eRenderState_SmallDepthBias].mShift == 30);

// The alpha test a mode asks for.
enum ModeAlphaTest : uint8_t {
    eModeTest_None,
    eModeTest_Greater,        // greater than 127
    eModeTest_LessEqual,      // less than or equal to 127
};

// One blend mode. The operation and factors count only when mbBlend is set; mAlphaVariant is the
// mode GetAlphaBlendMode gives in its place.
struct BlendModeRow {
    bool mbBlend;
    uint32_t mOperation;
    uint32_t mSource;
    uint32_t mDestination;
    ModeAlphaTest mAlphaTest;
    uint32_t mFlags;
    int32_t mAlphaVariant;
};

constexpr uint32_t kAdd = eBlendOp_Add;
constexpr uint32_t kSrcAlpha = eBlendFactor_SourceAlpha;
constexpr uint32_t kInvSrcAlpha = eBlendFactor_InverseSourceAlpha;
constexpr uint32_t kOne = eBlendFactor_One;
constexpr uint32_t kZero = eBlendFactor_Zero;
constexpr uint32_t kDestColor = eBlendFactor_DestinationColor;
constexpr uint32_t kAlpha = kBlendFlag_Alpha;
constexpr uint32_t kTested = kBlendFlag_AlphaTest;

// Rows 0 to 14; a non-blending mode leaves operation and factors alone.
constexpr BlendModeRow kBlendModes[15] = {
    {false, 0, 0, 0, eModeTest_None, 0, eBlendMode_Alpha},                                     // Normal
    {true, kAdd, kSrcAlpha, kInvSrcAlpha, eModeTest_None, kAlpha, eBlendMode_Alpha},           // Alpha
    {true, kAdd, kSrcAlpha, kInvSrcAlpha, eModeTest_Greater, kAlpha | kTested, eBlendMode_AlphaAlphaTest},
    {false, 0, 0, 0, eModeTest_Greater, kTested, eBlendMode_AlphaAlphaTest},                   // Alpha Test
    {false, 0, 0, 0, eModeTest_LessEqual, kTested, eBlendMode_AlphaInverseAlphaTest},          // Inverse Alpha Test
    {true, kAdd, kSrcAlpha, kOne, eModeTest_None, 0, eBlendMode_AlphaAdd},                     // Add
    {true, kAdd, kDestColor, kZero, eModeTest_None, 0, eBlendMode_Multiply},                   // Multiply
    {true, kAdd, kZero, eBlendFactor_InverseSourceColor, eModeTest_None, 0, eBlendMode_InverseMultiply},
    {true, kAdd, kSrcAlpha, kOne, eModeTest_None, kAlpha, eBlendMode_AlphaAdd},                // Alpha Add
    {true, eBlendOp_ReverseSubtract, kSrcAlpha, kOne, eModeTest_None, kAlpha, eBlendMode_AlphaSubtract},
    {true, kAdd, kSrcAlpha, kInvSrcAlpha, eModeTest_LessEqual, kAlpha, eBlendMode_AlphaInverseAlphaTest},
    {true, kAdd, kSrcAlpha, kOne, eModeTest_Greater, kTested, eBlendMode_AddAlphaTest},
    {true, kAdd, kSrcAlpha, kOne, eModeTest_LessEqual, kTested, eBlendMode_AddInverseAlphaTest},
    {true, kAdd, kDestColor, kZero, eModeTest_Greater, kTested, eBlendMode_MultiplyAlphaTest},
    {true, kAdd, kDestColor, kZero, eModeTest_LessEqual, kTested, eBlendMode_MultiplyInverseAlphaTest},
};

bool IsListedMode(int32_t mode) { return mode >= 0 && mode < int32_t(std::size(kBlendModes)); }

// Modes out of range (Default among them) read as Normal.
const BlendModeRow& BlendRow(int32_t mode) { return kBlendModes[IsListedMode(mode) ? mode : eBlendMode_Normal]; }

// The two tests split the range at this value without overlap: 128 passes only the greater test,
// 127 only the less-or-equal one. Drawing with a mode and its inverse therefore covers each alpha
// value once.
constexpr uint32_t kAlphaTestReference = 127;
// The 32-bit FNV prime.
constexpr uint32_t kFnvPrime = 16777619u;

} // namespace

void K3RenderStateBlock::SetBlendMode(int32_t mode, bool bAllowAlphaTest) {
    const BlendModeRow& row = BlendRow(mode);
    SetValue(eRenderState_BlendEnable, row.mbBlend ? 1 : 0);
    // Fields not written keep their earlier values, so two blocks set to the same non-blending
    // mode can still differ in operation and factors.
    if (row.mbBlend) {
        SetValue(eRenderState_BlendOp, row.mOperation);
        SetValue(eRenderState_SrcBlend, row.mSource);
        SetValue(eRenderState_DestBlend, row.mDestination);
    }
    // With bAllowAlphaTest false, a mode that blends and tests still gets its blending, but the
    // test is switched off. Reference and function then stay as they were.
    if (row.mAlphaTest != eModeTest_None && bAllowAlphaTest) {
        SetValue(eRenderState_AlphaTest, 1);
        SetValue(eRenderState_AlphaRef, kAlphaTestReference);
        SetValue(eRenderState_AlphaFunc,
                 row.mAlphaTest == eModeTest_Greater ? eRenderCompare_Greater : eRenderCompare_LessEqual);
    } else {
        SetValue(eRenderState_AlphaTest, 0);
    }
}

void K3RenderStateBlock::SetDepthTestFunction(int32_t zTestFunction) {
    // A key holds Direct3D's numbering; the field holds one less, and a key
    // of 0 or below must not wrap to "always".
    const int32_t function = std::clamp(zTestFunction - 1, int32_t(eRenderCompare_Never), int32_t(eRenderCompare_Always));
    // A key of 4 is stored as 3. A key of 0 gives -1, which clamps to Never, and keys past the
    // last function clamp to Always.
    SetValue(eRenderState_ZFunc, uint32_t(function));
}

// Depth writes count on their own, even with the depth test off, and so does stencil.
bool K3RenderStateBlock::UsesDepthStencil() const {
    return GetValue(eRenderState_ZEnable) != 0 || GetValue(eRenderState_ZWrite) != 0 ||
           GetValue(eRenderState_StencilEnable) != 0;
}

// Feeds each width in as four bytes, highest first, multiplying before the xor. A width of 2 gives
// the bytes 0, 0, 0, 2; the zero bytes still multiply, so the order of the widths affects the
// result. The caller supplies the starting hash, which lets the layout be chained onto other data.
uint32_t K3RenderStateBlock::HashLayout(uint32_t hash) {
    for (const uint32_t width : kRenderStateFieldWidths)
        for (int32_t shift = 24; shift >= 0; shift -= 8)
            hash = (hash * kFnvPrime) ^ ((width >> shift) & 0xFFu);
    return hash;
}

// Only adds bits, so flags from several modes can be gathered in one variable.
void AddBlendModeFlags(int32_t mode, uint32_t& flags) {
    if (IsListedMode(mode))
        flags |= kBlendModes[mode].mFlags;
}

// Default has no row and needs its own case. Add, for example, becomes AlphaAdd, while Multiply
// stays as it is.
int32_t GetAlphaBlendMode(int32_t mode) {
    if (mode == eBlendMode_Default)
        return eBlendMode_Alpha;
    return IsListedMode(mode) ? kBlendModes[mode].mAlphaVariant : mode;
}
