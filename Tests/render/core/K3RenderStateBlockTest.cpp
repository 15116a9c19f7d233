// The packed render-state and sampler-state blocks: field layout, defaults,
// masking of oversized values, merges, the layout hash, and the blend modes
// with their flags, alpha variants and described names.

#include "GameEngine/meta/ValueType.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// ---- Render-state block -----------------------------------------------------------

TEST(RenderStateBlock, FieldsPackIntoThreeWords) {
    // Each case sets one field in a zero block, so the expected words hold that field's bits
    // alone. A change to a width or to the field order moves the fields packed after it, and these
    // words must then be worked out again.
    struct FieldCase {
        int32_t mField;
        uint32_t mValue;
        uint32_t mWords[3];   // from a zero block, worked out from the widths by hand
    };
    // ZFunc 7 stored as 0x38 is 7 << 3, so the field starts at bit 3; AlphaRef 255 as 0x1FE000 is
    // 255 << 13. SrcBlend takes bits 25 to 28, and four bits of DestBlend from bit 29 would reach
    // bit 32, so DestBlend opens the second word and bits 29 to 31 stay unused. StencilFunc
    // likewise opens the third word.
    const FieldCase cases[] = {
        {eRenderState_SlopeDepthBias, 1, {0x1, 0, 0}},
        {eRenderState_ZFunc, 7, {0x38, 0, 0}},
        {eRenderState_CullMode, 2, {0x80, 0, 0}},
        {eRenderState_AlphaRef, 255, {0x1FE000, 0, 0}},
        {eRenderState_SrcBlend, 15, {0x1E000000, 0, 0}},
        {eRenderState_DestBlend, 15, {0, 0xF, 0}},          // would cross bit 32: a new word
        {eRenderState_StencilPass, 7, {0, 0x38000000, 0}},
        {eRenderState_StencilFunc, 7, {0, 0, 0x7}},
        {eRenderState_StencilWriteMask, 255, {0, 0, 0x7F80000}},
        {eRenderState_SmallDepthBias, 1, {0, 0, 0x40000000}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.mField);
        K3RenderStateBlock block;
        block.SetValue(c.mField, c.mValue);
        EXPECT_EQ(c.mWords[0], block.mData[0]);
        EXPECT_EQ(c.mWords[1], block.mData[1]);
        EXPECT_EQ(c.mWords[2], block.mData[2]);
        EXPECT_EQ(c.mValue, block.GetValue(c.mField));
        // Clearing the field must give the zero block back, which shows that SetValue and
        // ClearField cover the same bits.
        block.ClearField(c.mField);
        EXPECT_EQ(K3RenderStateBlock(), block);
    }
}

// Words and hash from render_state_layout_hash.py in this folder, which
// packs the widths and runs FNV-1 on its own.
TEST(RenderStateBlock, DefaultsAndLayoutHashMatchTheIndependentScript) {
    // Word 0 is ZFunc 3 << 3 = 0x18, CullMode 1 << 6 = 0x40 and SrcBlend 1 << 25 = 0x02000000.
    // Word 1 is ColorWrite 15 << 4 = 0xF0, above the four bits of DestBlend.
    const K3RenderStateBlock& defaults = K3RenderStateBlock::kDefault;
    EXPECT_EQ(0x02000058u, defaults.mData[0]);
    EXPECT_EQ(0x000000F0u, defaults.mData[1]);
    EXPECT_EQ(0x00000000u, defaults.mData[2]);
    // The loop below expects 0 from fields that are not listed, so a new field with another
    // default needs an entry here.
    const std::map<int32_t, uint32_t> notZero = {{eRenderState_ZFunc, 3},
                                                 {eRenderState_CullMode, 1},
                                                 {eRenderState_SrcBlend, 1},
                                                 {eRenderState_ColorWrite, 15}};
    for (int32_t field = 0; field < eRenderState_Count; ++field) {
        const auto found = notZero.find(field);
        EXPECT_EQ(found == notZero.end() ? 0u : found->second, defaults.GetValue(field)) << field;
    }
    EXPECT_FALSE(defaults.UsesDepthStencil());
    // The argument is the start value of 32-bit FNV-1. The hash covers the layout and not a
    // block's contents, so it is called on the type.
    EXPECT_EQ(0xC0A527C1u, K3RenderStateBlock::HashLayout(0x811C9DC5u));
}

// Every field given all ones: only its own bits change, so nothing spills
// into a neighbour, and it reads back as its widest value.
TEST(RenderStateBlock, OversizedValuesStayInsideTheirField) {
    for (int32_t field = 0; field < eRenderState_Count; ++field) {
        SCOPED_TRACE(field);
        // Starting from the defaults rather than from zero also shows bits that a write would
        // clear in a neighbour.
        K3RenderStateBlock block = K3RenderStateBlock::kDefault;
        block.SetValue(field, 0xFFFFFFFFu);
        // A new block is all zero, so after SetFieldMask it has ones in this field's bits only.
        // Its complement picks out the bits that must not change.
        K3RenderStateBlock mask;
        mask.SetFieldMask(field);
        for (int32_t word = 0; word < K3RenderStateBlock::kWordCount; ++word)
            EXPECT_EQ(K3RenderStateBlock::kDefault.mData[word] & ~mask.mData[word],
                      block.mData[word] & ~mask.mData[word]);
        // The widest value is 2^width - 1, so the three bits of ZFunc read back 7. The shift needs
        // a width below 32.
        EXPECT_EQ((1u << kRenderStateFieldWidths[field]) - 1u, block.GetValue(field));
    }
    // Numbers that are not fields change nothing and read 0.
    K3RenderStateBlock block = K3RenderStateBlock::kDefault;
    block.SetValue(-1, 7);
    block.SetValue(eRenderState_Count, 7);
    block.SetFieldMask(eRenderState_Count);
    EXPECT_EQ(K3RenderStateBlock::kDefault, block);
    EXPECT_EQ(0u, block.GetValue(eRenderState_Count));
}

// A depth-test key holds 1 (never) to 8 (always); anything else clamps
// rather than wrapping into the neighbouring fields or to "always".
TEST(RenderStateBlock, DepthTestKeysClampToTheCompareTable) {
    const struct {
        int32_t mKey;
        uint32_t mStored;
    } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {4, 3}, {7, 6}, {8, 7}, {9, 7}, {1000, 7}};
    // The stored value is the key less one, held between 0 and 7: key 4 gives 3, key 0 gives 0
    // instead of -1, and key 9 gives 7 instead of 8, which would not fit in three bits.
    for (const auto& c : cases) {
        K3RenderStateBlock block = K3RenderStateBlock::kDefault;
        block.SetDepthTestFunction(c.mKey);
        EXPECT_EQ(c.mStored, block.GetValue(eRenderState_ZFunc)) << c.mKey;
        // 3 is the default ZFunc, so putting it back must restore the default block exactly if no
        // other field was touched.
        block.SetValue(eRenderState_ZFunc, 3);
        EXPECT_EQ(K3RenderStateBlock::kDefault, block) << c.mKey;
    }
}

TEST(RenderStateBlock, MergeTakesTheOverrideWhereTheMaskIsSet) {
    // The override starts from zero, not from the defaults. Fields it does not set, such as
    // CullMode, therefore differ from the base, and a merge that takes too much shows.
    K3RenderStateBlock override;
    override.SetValue(eRenderState_ZEnable, 1);
    override.SetValue(eRenderState_ColorWrite, 7);
    override.SetValue(eRenderState_StencilRef, 0x40);
    K3RenderStateBlock full;
    // SetFieldMask adds its ones to those already there, so the loop builds a mask of every field.
    // Unused bits stay 0 in the mask and come from the base, where they are 0 as well.
    for (int32_t field = 0; field < eRenderState_Count; ++field)
        full.SetFieldMask(field);
    K3RenderStateBlock colourOnly;
    colourOnly.SetFieldMask(eRenderState_ColorWrite);

    const K3RenderStateBlock& base = K3RenderStateBlock::kDefault;
    // An empty mask keeps the base, a full one gives the override, and a mask of one field changes
    // that field alone: ColorWrite goes from 15 to 7 while ZEnable stays 0, although the override
    // sets it.
    EXPECT_EQ(base, K3RenderStateBlock::Merge(base, override, K3RenderStateBlock()));
    EXPECT_EQ(override, K3RenderStateBlock::Merge(base, override, full));
    K3RenderStateBlock expected = base;
    expected.SetValue(eRenderState_ColorWrite, 7);
    EXPECT_EQ(expected, K3RenderStateBlock::Merge(base, override, colourOnly));
}

TEST(RenderStateBlock, DepthOrStencilUseIsSeenFromAnyOfItsThreeFields) {
    // The default block has all three switches off, so the one field set to 1 decides the answer.
    const struct {
        int32_t mField;
        bool mbUses;
    } cases[] = {{eRenderState_ZEnable, true},       {eRenderState_ZWrite, true},
                 {eRenderState_StencilEnable, true}, {eRenderState_DepthBounds, false},
                 {eRenderState_StencilFunc, false}};
    for (const auto& c : cases) {
        K3RenderStateBlock block = K3RenderStateBlock::kDefault;
        block.SetValue(c.mField, 1);
        EXPECT_EQ(c.mbUses, block.UsesDepthStencil()) << c.mField;
    }
}

// ---- Blend modes ------------------------------------------------------------------

// One row per mode: its described name, what it writes over a block whose
// operation and factors were set to markers (max, inverse destination alpha,
// constant), the alpha test it asks for, its flags and alpha variant.
constexpr uint32_t kMarkOp = eBlendOp_Max;
// Rows that carry the markers expect the operation and factors to come back untouched; the other
// rows say what the mode must write over them.
constexpr uint32_t kMarkSource = eBlendFactor_InverseDestinationAlpha;
constexpr uint32_t kMarkDestination = eBlendFactor_Constant;

struct BlendModeCase {
    int32_t mMode;
    const char* mpName;
    uint32_t mBlend, mOperation, mSource, mDestination;
    uint32_t mAlphaFunc;   // 0 none, else the function with the test allowed
    // The flags cannot be worked out from the other columns. Modes 2 and 10 both blend and test,
    // yet give 0x600 and 0x400; modes 5 and 8 write the same state, yet give 0 and 0x400.
    uint32_t mFlags;
    // The mode GetAlphaBlendMode returns for mMode: -1 and 0 become 1, 5 becomes 8, and a number
    // that is not a mode, such as 15, comes back as it is.
    int32_t mAlphaVariant;
};

const BlendModeCase kBlendModeCases[] = {
    {-1, "Default", 0, kMarkOp, kMarkSource, kMarkDestination, 0, 0, 1},
    {0, "Normal", 0, kMarkOp, kMarkSource, kMarkDestination, 0, 0, 1},
    {1, "Alpha", 1, 0, 4, 5, 0, 0x400, 1},
    {2, "Alpha Alpha Test", 1, 0, 4, 5, 4, 0x600, 2},
    {3, "Alpha Test", 0, kMarkOp, kMarkSource, kMarkDestination, 4, 0x200, 2},
    {4, "Inverse Alpha Test", 0, kMarkOp, kMarkSource, kMarkDestination, 3, 0x200, 10},
    {5, "Add", 1, 0, 4, 1, 0, 0, 8},
    {6, "Multiply", 1, 0, 8, 0, 0, 0, 6},
    {7, "Inverse Multiply", 1, 0, 0, 3, 0, 0, 7},
    {8, "Alpha Add", 1, 0, 4, 1, 0, 0x400, 8},
    {9, "Alpha Subtract", 1, 2, 4, 1, 0, 0x400, 9},
    {10, "Alpha Inverse Alpha Test", 1, 0, 4, 5, 3, 0x400, 10},
    {11, "Add Alpha Test", 1, 0, 4, 1, 4, 0x200, 11},
    {12, "Add Inverse Alpha Test", 1, 0, 4, 1, 3, 0x200, 12},
    {13, "Multiply Alpha Test", 1, 0, 8, 0, 4, 0x200, 13},
    {14, "Multiply Inverse Alpha Test", 1, 0, 8, 0, 3, 0x200, 14},
    {15, nullptr, 0, kMarkOp, kMarkSource, kMarkDestination, 0, 0, 15},   // out of range: Normal
    {-2, nullptr, 0, kMarkOp, kMarkSource, kMarkDestination, 0, 0, -2},
};

K3RenderStateBlock MarkedBlock() {
    K3RenderStateBlock block = K3RenderStateBlock::kDefault;
    // Both switches start on, so a mode that wants them off has to clear them. The reference of 33
    // can be told from the 127 that an alpha test writes.
    block.SetValue(eRenderState_BlendEnable, 1);
    block.SetValue(eRenderState_BlendOp, kMarkOp);
    block.SetValue(eRenderState_SrcBlend, kMarkSource);
    block.SetValue(eRenderState_DestBlend, kMarkDestination);
    block.SetValue(eRenderState_AlphaTest, 1);
    block.SetValue(eRenderState_AlphaFunc, eRenderCompare_Always);
    block.SetValue(eRenderState_AlphaRef, 33);
    return block;
}

TEST(BlendMode, EachModeWritesItsRow) {
    for (const BlendModeCase& c : kBlendModeCases) {
        SCOPED_TRACE(c.mMode);
        K3RenderStateBlock block = MarkedBlock();
        // The second argument allows the mode's alpha test. Mode 2 then writes test 1, function 4
        // and reference 127; mode 1 has no test, so it writes test 0 and the reference stays 33.
        block.SetBlendMode(c.mMode, true);
        EXPECT_EQ(c.mBlend, block.GetValue(eRenderState_BlendEnable));
        EXPECT_EQ(c.mOperation, block.GetValue(eRenderState_BlendOp));
        EXPECT_EQ(c.mSource, block.GetValue(eRenderState_SrcBlend));
        EXPECT_EQ(c.mDestination, block.GetValue(eRenderState_DestBlend));
        EXPECT_EQ(c.mAlphaFunc != 0 ? 1u : 0u, block.GetValue(eRenderState_AlphaTest));
        // Without a test of its own the mode leaves reference and function.
        EXPECT_EQ(c.mAlphaFunc != 0 ? c.mAlphaFunc : uint32_t(eRenderCompare_Always),
                  block.GetValue(eRenderState_AlphaFunc));
        EXPECT_EQ(c.mAlphaFunc != 0 ? 127u : 33u, block.GetValue(eRenderState_AlphaRef));

        // Not allowed: the test goes off, reference and function stay.
        K3RenderStateBlock untested = MarkedBlock();
        untested.SetBlendMode(c.mMode, false);
        EXPECT_EQ(0u, untested.GetValue(eRenderState_AlphaTest));
        EXPECT_EQ(uint32_t(eRenderCompare_Always), untested.GetValue(eRenderState_AlphaFunc));
        EXPECT_EQ(33u, untested.GetValue(eRenderState_AlphaRef));
        EXPECT_EQ(c.mBlend, untested.GetValue(eRenderState_BlendEnable));

        // A bit that no row contains is set beforehand, to show that the flags are added to the
        // caller's and do not replace them.
        uint32_t flags = 0x1;
        AddBlendModeFlags(c.mMode, flags);
        EXPECT_EQ(c.mFlags | 0x1, flags);
        EXPECT_EQ(c.mAlphaVariant, GetAlphaBlendMode(c.mMode));
    }
}

TEST(BlendMode, NormalAfterAlphaKeepsTheAlphaFactors) {
    K3RenderStateBlock block = K3RenderStateBlock::kDefault;
    // Normal turns blending off and leaves the rest, so the result depends on the mode set before.
    // The factors stay at 4 and 5 where the default block has 1 and 0, so a block set to Normal
    // need not equal the default one.
    block.SetBlendMode(eBlendMode_Alpha, false);
    block.SetBlendMode(eBlendMode_Normal, false);
    EXPECT_EQ(0u, block.GetValue(eRenderState_BlendEnable));
    EXPECT_EQ(uint32_t(eBlendOp_Add), block.GetValue(eRenderState_BlendOp));
    EXPECT_EQ(uint32_t(eBlendFactor_SourceAlpha), block.GetValue(eRenderState_SrcBlend));
    EXPECT_EQ(uint32_t(eBlendFactor_InverseSourceAlpha), block.GetValue(eRenderState_DestBlend));
}

TEST(BlendMode, DescriptionNamesEveryMode) {
    const MetaClassDescription* const description = GetMetaClassDescription<BlendMode>();
    ASSERT_NE(nullptr, description);
    EXPECT_STREQ("class BlendMode", description->mpTypeInfoName);
    // An enumeration wrapper (flags 0x8 and 0x8000), so a key may hold it.
    EXPECT_EQ(0x8008u, description->mFlags & 0x8008u);
    EXPECT_TRUE(IsValueType(description));
    const MetaMemberDescription* const value = description->mpFirstMember;
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("mVal", value->mpName);
    // Gathering the linked list into a map by value makes the checks independent of the order in
    // which the names are described.
    std::map<int32_t, std::string> names;
    for (const MetaEnumDescription* name = value->GetEnumDescriptions(); name; name = name->mpNext)
        names[name->mEnumIntValue] = name->mpEnumName;
    size_t named = 0;
    for (const BlendModeCase& c : kBlendModeCases) {
        if (!c.mpName) {
            // count is used because operator[] would insert an empty entry and raise the size
            // compared at the end.
            EXPECT_EQ(0u, names.count(c.mMode)) << c.mMode;
            continue;
        }
        EXPECT_EQ(c.mpName, names[c.mMode]);
        ++named;
    }
    // Equal sizes show that no value is described beyond the sixteen named rows, -1 to 14.
    EXPECT_EQ(named, names.size());
}

TEST(RenderStateBlock, DescriptionStoresTheThreeWords) {
    const MetaClassDescription* const description = GetMetaClassDescription<K3RenderStateBlock>();
    ASSERT_NE(nullptr, description);
    EXPECT_STREQ("struct K3RenderStateBlock", description->mpTypeInfoName);
    const MetaMemberDescription* const words = description->mpFirstMember;
    ASSERT_NE(nullptr, words);
    EXPECT_STREQ("mData", words->mpName);
    EXPECT_EQ(nullptr, words->mpNextMember);
    EXPECT_STREQ("class SArray<unsigned int,3>", words->mpMemberDesc->mpTypeInfoName);
}

// ---- Sampler-state block ----------------------------------------------------------

TEST(K3SamplerStateBlock, FieldsPackIntoOneWord) {
    struct Row {
        int32_t field;
        uint32_t value;
        // 0x111 is 1 in AddressU (bits 0 to 3), in AddressV (bits 4 to 7) and in Filtered (bit 8).
        // BorderColor follows at bit 9 and Reserved at bit 13, so BorderColor 1 adds 0x200 and
        // gives 0x311.
        uint32_t word;   // from the default 0x111
        uint32_t read;
    };
    const Row rows[] = {
        {eSamplerState_AddressU, 3, 0x113, 3},
        {eSamplerState_AddressV, 4, 0x141, 4},
        {eSamplerState_Filtered, 0, 0x011, 0},
        {eSamplerState_BorderColor, 1, 0x311, 1},
        {eSamplerState_BorderColor, 0xF, 0x1F11, 0xF},
        {eSamplerState_Reserved, 1, 0x2111, 1},
        {eSamplerState_AddressU, 0x12, 0x112, 2},   // cut to the field
        {eSamplerState_Filtered, 0xFFFFFFFF, 0x111, 1},
        {eSamplerState_Count, 5, 0x111, 0},         // not a field
    };
    for (const Row& row : rows) {
        K3SamplerStateBlock block;
        EXPECT_EQ(0x111u, block.mData);
        block.SetValue(row.field, row.value);
        EXPECT_EQ(block.mData, row.word) << row.field << " " << row.value;
        EXPECT_EQ(block.GetValue(row.field), row.read) << row.field << " " << row.value;
    }
}

TEST(K3SamplerStateBlock, MergeTakesTheMaskedFields) {
    K3SamplerStateBlock mask;
    // Unlike the render-state block, a new sampler block starts at 0x111. Without this line the
    // mask would also take bits 0 and 8 from the override.
    mask.mData = 0;
    mask.SetFieldMask(eSamplerState_AddressV);
    mask.SetFieldMask(eSamplerState_Reserved);
    EXPECT_EQ(0x20F0u, mask.mData);
    const uint32_t base = K3SamplerStateBlock::kDefault;
    // AddressU 12, AddressV 2, Filtered 0, BorderColor 15 and Reserved 1, against 1, 1, 1, 0 and 0
    // in the default.
    const uint32_t override = 0x3E2Cu;   // every field other than the default
    EXPECT_EQ(base, K3SamplerStateBlock::Merge(base, override, 0));
    EXPECT_EQ(override, K3SamplerStateBlock::Merge(base, override, ~0u));
    // The base outside the mask gives 0x101 and the override inside it 0x2020, together 0x2121.
    EXPECT_EQ(0x2121u, K3SamplerStateBlock::Merge(base, override, mask.mData));
}

} // namespace
