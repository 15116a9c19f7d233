#pragma once

// The fixed-function device state a draw carries: 29 fields packed into
// three 32-bit words (depth, culling, alpha test, blending, colour write,
// stencil, fill mode, depth bias), and the blend modes that write into it.
// Plain value, compared and merged word by word. The field table is built
// at compile time from the field widths, packing in order from bit 0 and
// starting a new word whenever a field would cross bit 32, so the table and
// the default block are constants before anything runs; the top bits of
// each word stay 0.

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

// What the fields store. Compare functions (depth, alpha and stencil
// function fields), blend operations, blend factors and stencil operations
// are each numbered one below their Direct3D values, except the constant
// blend factor.
enum RenderCompareFunction : uint32_t {
    eRenderCompare_Never = 0,
    eRenderCompare_Less = 1,
    eRenderCompare_Equal = 2,
    eRenderCompare_LessEqual = 3,
    eRenderCompare_Greater = 4,
    eRenderCompare_NotEqual = 5,
    eRenderCompare_GreaterEqual = 6,
    eRenderCompare_Always = 7,
};
enum RenderBlendOperation : uint32_t {
    eBlendOp_Add = 0,
    eBlendOp_Subtract = 1,
    eBlendOp_ReverseSubtract = 2,
    eBlendOp_Min = 3,
    eBlendOp_Max = 4,
};
enum RenderBlendFactor : uint32_t {
    eBlendFactor_Zero = 0,
    eBlendFactor_One = 1,
    eBlendFactor_SourceColor = 2,
    eBlendFactor_InverseSourceColor = 3,
    eBlendFactor_SourceAlpha = 4,
    eBlendFactor_InverseSourceAlpha = 5,
    eBlendFactor_DestinationAlpha = 6,
    eBlendFactor_InverseDestinationAlpha = 7,
    eBlendFactor_DestinationColor = 8,
    eBlendFactor_InverseDestinationColor = 9,
    eBlendFactor_Constant = 10,
};
enum StencilOperation : uint32_t {
    eStencilOp_Keep = 0,
    eStencilOp_Zero = 1,
    eStencilOp_Replace = 2,
    eStencilOp_IncrementSaturate = 3,
    eStencilOp_DecrementSaturate = 4,
    eStencilOp_Invert = 5,
    eStencilOp_Increment = 6,
    eStencilOp_Decrement = 7,
};

// Blend modes -1 ("Default") to 14, as blend-mode keys and draws store
// them; values outside act as "Normal".
enum BlendModeValue : int32_t {
    eBlendMode_Default = -1,
    eBlendMode_Normal = 0,
    eBlendMode_Alpha = 1,
    eBlendMode_AlphaAlphaTest = 2,
    eBlendMode_AlphaTest = 3,
    eBlendMode_InverseAlphaTest = 4,
    eBlendMode_Add = 5,
    eBlendMode_Multiply = 6,
    eBlendMode_InverseMultiply = 7,
    eBlendMode_AlphaAdd = 8,
    eBlendMode_AlphaSubtract = 9,
    eBlendMode_AlphaInverseAlphaTest = 10,
    eBlendMode_AddAlphaTest = 11,
    eBlendMode_AddInverseAlphaTest = 12,
    eBlendMode_MultiplyAlphaTest = 13,
    eBlendMode_MultiplyInverseAlphaTest = 14,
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

    // The block every user copies before setting its own fields: every
    // field 0 but less-or-equal depth compare, clockwise culling, source
    // factor one and all colour channels. Depth test and write are off.
    static const K3RenderStateBlock kDefault;

    // Field numbers outside the table change nothing and read 0. A value
    // wider than its field is cut to the field's bits, so it never reaches
    // the neighbouring fields.
    constexpr void SetValue(int32_t field, uint32_t value) {
        if (!IsField(field))
            return;
        const K3RenderStateFieldPlace& place = kRenderStateFields[field];
        mData[place.mWord] = (mData[place.mWord] & ~place.mMask) | ((value << place.mShift) & place.mMask);
    }
    constexpr uint32_t GetValue(int32_t field) const {
        if (!IsField(field))
            return 0;
        const K3RenderStateFieldPlace& place = kRenderStateFields[field];
        return (mData[place.mWord] & place.mMask) >> place.mShift;
    }
    // Sets every bit of the field: override masks are built this way.
    constexpr void SetFieldMask(int32_t field) {
        if (IsField(field))
            mData[kRenderStateFields[field].mWord] |= kRenderStateFields[field].mMask;
    }
    constexpr void ClearField(int32_t field) {
        if (IsField(field))
            mData[kRenderStateFields[field].mWord] &= ~kRenderStateFields[field].mMask;
    }
    // The override's fields where the mask has bits, the base's elsewhere.
    static constexpr K3RenderStateBlock Merge(const K3RenderStateBlock& base, const K3RenderStateBlock& override,
                                              const K3RenderStateBlock& mask) {
        K3RenderStateBlock merged;
        for (int32_t i = 0; i < kWordCount; ++i)
            merged.mData[i] = (base.mData[i] & ~mask.mData[i]) | (override.mData[i] & mask.mData[i]);
        return merged;
    }

    // Writes the mode's blend fields: blending on or off, and for blending
    // modes the operation and both factors (other modes leave them). The
    // alpha test is set from the mode only when allowed, else switched off.
    void SetBlendMode(int32_t mode, bool bAllowAlphaTest);
    // Stores a depth-test key's function (Direct3D's numbering, 1 never to
    // 8 always) in the depth compare field; values outside clamp to the
    // nearest end.
    void SetDepthTestFunction(int32_t zTestFunction);
    // True when the draw reads or writes the depth-stencil surface.
    bool UsesDepthStencil() const;

    // Folds the field widths, in field order, into a running FNV-1 hash
    // (each width a 32-bit value, high byte first). Effects keyed by hashes
    // seeded with it change when the layout does.
    static uint32_t HashLayout(uint32_t hash);

    bool operator==(const K3RenderStateBlock&) const = default;

private:
    static constexpr bool IsField(int32_t field) { return field >= 0 && field < eRenderState_Count; }
};

constexpr K3RenderStateBlock MakeDefaultRenderStateBlock() {
    K3RenderStateBlock block;
    block.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
    block.SetValue(eRenderState_CullMode, 1);
    block.SetValue(eRenderState_SrcBlend, eBlendFactor_One);
    block.SetValue(eRenderState_ColorWrite, 15);
    return block;
}

inline constexpr K3RenderStateBlock K3RenderStateBlock::kDefault = MakeDefaultRenderStateBlock();

// ORs the mode's alpha-blended (0x400) and alpha-tested (0x200) flags into
// the word; nothing for modes without them or out of range.
void AddBlendModeFlags(int32_t mode, uint32_t& flags);
// The variant of a mode that also blends by alpha, for opaque objects drawn
// as transparent: Default and Normal give Alpha, Alpha Test gives Alpha
// Alpha Test, Inverse Alpha Test gives Alpha Inverse Alpha Test, Add gives
// Alpha Add; every other value is its own variant.
int32_t GetAlphaBlendMode(int32_t mode);
