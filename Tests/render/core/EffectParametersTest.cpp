/*
 * Pins the effect parameter table that maps ids to constant buffers and samplers, using literal
 * names, sizes and offsets so that a shifted row or member shows up as a failure. Buffers hold the
 * ids below kEffectBufferCount and samplers follow up to kEffectParameterCount, and the loops
 * depend on that split. Buffer members are checked through their type sizes against the float
 * count of their buffer, and the default blocks float by float. The remaining tests cover the
 * lookup of ids by shader name, the name trimming and the counting of ids in a bit set.
 */
#include "GameEngine/render/core/EffectParameters.h"

#include "GameEngine/render/core/CameraParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a set by adding each id to a default-constructed set; an empty list gives the set that
// has to count as 0.
EffectParameterSet SetOf(std::initializer_list<int32_t> ids) {
    EffectParameterSet set;
    for (int32_t id : ids)
        set.Add(id);
    return set;
}

TEST(EffectParameterTable, BuffersHaveTheirSizesAndNoAnisotropy) {
    InitEffectParameterTables();
    // The position in this list is the id, so the rows must stay in table order and there must be
    // at least kEffectBufferCount of them, since the loop indexes the list by id.
    const std::vector<std::pair<std::string, uint32_t>> buffers = {
        {"BufferCamera", 108}, {"BufferScene", 16},       {"BufferScene_Tool", 12},   {"BufferObject", 36},
        {"BufferBatch", 28},   {"BufferLights", 156},     {"BufferSkinning", 768},    {"BufferSkinning_Low", 336},
        {"BufferShadow", 56},  {"BufferParticle", 4},     {"BufferSimple", 16},       {"BufferPost", 184},
        {"BufferBrush", 20},   {"BufferMaterial_Tool", 4}, {"BufferMaterialVertex", 0}, {"BufferMaterialPixel", 0},
    };
    for (int32_t id = 0; id < kEffectBufferCount; ++id) {
        const K3EffectParameterInfo& info = GetEffectParameterInfo(id);
        SCOPED_TRACE(id);
        EXPECT_EQ(info.mName, buffers[id].first);
        EXPECT_EQ(info.mSizeInFloats, buffers[id].second);
        EXPECT_EQ(info.mClass, eEffectParameterClass_Buffer);
        EXPECT_EQ(info.mAnisotropic, -1);
        EXPECT_EQ(info.mId, id);
        // The last two buffers, 14 and 15, have a size of 0 and therefore no default block to
        // point to.
        EXPECT_EQ(info.mpDefault != nullptr, id < 14);
    }
}

TEST(EffectParameterTable, SamplersHaveNoSizeAndOnlyTheirOwnAnisotropy) {
    // Samplers carry 1 or 0 here, while buffers carry -1. These nine ids are the ones that must
    // carry 1: 16 and the run from 47 to 54.
    const std::vector<int32_t> anisotropic = {16, 47, 48, 49, 50, 51, 52, 53, 54};
    const std::vector<std::pair<int32_t, std::string>> names = {
        {16, "Sampler_sDiffuseMap"},       {19, "Sampler_sShadowMap"},
        {35, "Sampler_NewDepthOfField"},   {47, "Sampler_sMaterialInput0"},
        {55, "Sampler_sFxaaConsole360TexExpBiasNegOne"}, {64, "Sampler_sPostInput7"},
        {68, "Sampler_sParticleRotation3DMap"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(GetEffectParameterInfo(id).mName, name);
    for (int32_t id = kEffectBufferCount; id < kEffectParameterCount; ++id) {
        const K3EffectParameterInfo& info = GetEffectParameterInfo(id);
        SCOPED_TRACE(id);
        EXPECT_EQ(info.mClass, eEffectParameterClass_Sampler);
        EXPECT_EQ(info.mSizeInFloats, 0u);
        EXPECT_EQ(info.mpDefault, nullptr);
        EXPECT_EQ(info.mId, id);
        const bool expected = std::find(anisotropic.begin(), anisotropic.end(), id) != anisotropic.end();
        EXPECT_EQ(info.mAnisotropic, expected ? 1 : 0);
    }
}

TEST(EffectParameterTable, ValueTypesInWords) {
    // The group room of a buffer is a pointer and one word, of a sampler a
    // pointer; both aligned as a pointer.
    const uint32_t pointer = sizeof(void*) / 4;
    // Sizes and alignments count 4-byte words, and the row index is the type's value. With 8-byte
    // pointers, pointer is 2, so the first row becomes {3, 2} and the second {2, 2}; with 4-byte
    // pointers they are {2, 1} and {1, 1}.
    const K3EffectParameterTypeInfo expected[] = {{pointer + 1, pointer}, {pointer, pointer}, {1, 1}, {2, 1},
                                                  {3, 1},           {4, 1},           {16, 1}};
    for (int32_t type = 0; type < eEffectValue_Count; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(GetEffectParameterTypeInfo(type).mSize, expected[type].mSize);
        EXPECT_EQ(GetEffectParameterTypeInfo(type).mAlignment, expected[type].mAlignment);
    }
}

// Every member lies inside its buffer and no two members of a buffer share a float.
TEST(EffectParameterTable, MembersFitTheirBuffersWithoutOverlap) {
    // One slot per float of each buffer: -1 means free, otherwise it holds the index of the member
    // that claimed the float.
    std::vector<std::vector<int32_t>> owner(kEffectBufferCount);
    for (int32_t id = 0; id < kEffectBufferCount; ++id)
        owner[id].assign(GetEffectParameterInfo(id).mSizeInFloats, -1);
    // Pins the member count, so adding or removing a member means changing this number too.
    ASSERT_EQ(GetEffectBufferMemberCount(), 194);
    for (int32_t i = 0; i < GetEffectBufferMemberCount(); ++i) {
        const K3EffectBufferMember& member = GetEffectBufferMember(i);
        SCOPED_TRACE(member.mName);
        ASSERT_GE(member.mBufferId, 0);
        // Buffers 14 and 15 have no floats, so no member may name them.
        ASSERT_LT(member.mBufferId, 14);
        // An array length of 0 marks a single value and counts as one element. A Float4 with
        // length 0 takes 4 floats, and one with length 3 takes 12.
        const uint32_t floats = GetEffectParameterTypeInfo(member.mType).mSize * (member.mArrayLength ? member.mArrayLength : 1);
        // Must stop the test on failure, because the loop below writes to owner at these
        // positions.
        ASSERT_LE(member.mOffset + floats, owner[member.mBufferId].size());
        for (uint32_t f = member.mOffset; f < member.mOffset + floats; ++f) {
            EXPECT_EQ(owner[member.mBufferId][f], -1) << "float " << f;
            owner[member.mBufferId][f] = i;
        }
    }
}

TEST(EffectParameterTable, SimpleBufferMemberPlaces) {
    struct Row {
        const char* name;
        int32_t type;
        uint32_t offset;
    };
    // The members fill the buffer without a gap: 0+4, 4+4, 8+4, 12+2, 14+1 and 15+1 end at 16, the
    // size of BufferSimple.
    const Row rows[] = {
        {"sSimpleColor", eEffectValue_Float4, 0},   {"sClipPlane", eEffectValue_Float4, 4},
        {"sTextureMatrix0", eEffectValue_Float4, 8}, {"sTextureMatrix1", eEffectValue_Float2, 12},
        {"sTextSmoothness", eEffectValue_Float, 14}, {"sMipLevel", eEffectValue_Float, 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t index = FindEffectBufferMember(row.name);
        // A name that is not found gives -1, which must not reach GetEffectBufferMember.
        ASSERT_GE(index, 0);
        const K3EffectBufferMember& member = GetEffectBufferMember(index);
        EXPECT_EQ(member.mBufferId, 10);
        EXPECT_EQ(member.mType, row.type);
        EXPECT_EQ(member.mArrayLength, 0u);
        EXPECT_EQ(member.mOffset, row.offset);
    }
    // Shared names resolve to the first buffer in table order.
    EXPECT_EQ(GetEffectBufferMember(FindEffectBufferMember("sSkinningMatrices")).mBufferId, 6);
    EXPECT_EQ(FindEffectBufferMember("sSimpleColour"), -1);
}

TEST(EffectParameterTable, DefaultBlocks) {
    // Compares addresses: the table has to point at the camera block itself, not at a copy with
    // equal values.
    EXPECT_EQ(GetEffectParameterInfo(0).mpDefault, reinterpret_cast<const float*>(&kDefaultCameraParameterBlock));
    // Both skinning buffers share one block, although the low one is shorter (336 floats against
    // 768).
    EXPECT_EQ(GetEffectParameterInfo(6).mpDefault, GetEffectParameterInfo(7).mpDefault);

    // {buffer, float, value}; every float of these buffers not listed is 0.
    struct Pin {
        int32_t buffer;
        uint32_t index;
        float value;
    };
    // Most pins are the fourth component of a Float4: {10, 3, 1} is the last float of
    // sSimpleColor, which starts at offset 0.
    const Pin pins[] = {
        {10, 3, 1}, {1, 3, 1}, {1, 7, 1}, {2, 3, 1}, {2, 7, 1},
        {5, 23, 1}, {5, 27, 1}, {5, 31, 1}, {5, 35, 1},                      // sSHParam0, sSHParam123
        {5, 39, 1}, {5, 43, 1}, {5, 47, 1}, {5, 51, 1}, {5, 55, 1}, {5, 59, 1}, // sSHParam45678, sSHMin
        {5, 87, 1}, {5, 91, 1}, {8, 7, 1}, {8, 11, 1}, {13, 3, 1},
        {11, 67, 1}, {11, 71, 1}, {11, 148, 1}, {11, 149, 1}, {11, 150, 1}, {11, 151, 1},
        {11, 152, 1}, {11, 153, 1}, {11, 154, 1}, {11, 155, 1}, {11, 161, 1},
    };
    // Leaves out 0 and 7, which the pointer checks above cover, and 14 and 15, which have no
    // default block.
    for (int32_t buffer : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}) {
        const K3EffectParameterInfo& info = GetEffectParameterInfo(buffer);
        for (uint32_t i = 0; i < info.mSizeInFloats; ++i) {
            float expected = 0;
            for (const Pin& pin : pins)
                if (pin.buffer == buffer && pin.index == i)
                    expected = pin.value;
            EXPECT_EQ(info.mpDefault[i], expected) << info.mName << " float " << i;
        }
    }
}

TEST(EffectParameterTable, ShaderNamesFindTheirParameter) {
    struct Row {
        const char* name;
        int32_t id;
    };
    const Row rows[] = {
        {"samp_Sampler_sShadowMap", 19},
        {"Sampler_sDiffuseMap", 16},
        {"Sampler_sDiffuseMap.0", 16},
        {"samp_Sampler_sPostInput3.x", 60},
        {"BufferScene", 1},          // not its longer neighbour "BufferScene_Tool"
        {"BufferScene_Tool", 2},
        {"BufferSkinning_Low", 7},
        {"Buffer", -1},              // a mere prefix names nothing
        {"BufferCamera.a.b", -1},    // compared up to the last "." only
        {"sampler_sDiffuseMap", -1}, // case counts
        {"samp_", -1},
        {"", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindEffectParameterByShaderName(row.name), row.id) << row.name;
    // Round trip: each name in the table must lead back to its own id, which also proves that no
    // two ids share a name.
    for (int32_t id = 0; id < kEffectParameterCount; ++id)
        EXPECT_EQ(FindEffectParameterByShaderName(GetEffectParameterInfo(id).mName), id);
}

TEST(EffectParameterTable, StripSamplerPrefix) {
    struct Row {
        const char* name;
        uint32_t skipped;
        uint32_t length;
    };
    // The length runs to the last dot, or to the end without one: "a.b.c" gives 3 for "a.b". The
    // prefix counts only with its underscore, so "samp" is kept whole while "samp_" leaves
    // nothing.
    const Row rows[] = {
        {"samp_abc.def", 5, 3}, {"abc", 0, 3}, {"a.b.c", 0, 3}, {"samp", 0, 4}, {"samp_", 5, 0}, {".x", 0, 0},
    };
    for (const Row& row : rows) {
        // Starts at a value no row expects, so a call that leaves the length unwritten fails.
        uint32_t length = 99;
        // Compares pointers, not text: the result must point into the name that was passed in.
        EXPECT_EQ(StripSamplerPrefix(row.name, length), row.name + row.skipped) << row.name;
        EXPECT_EQ(length, row.length) << row.name;
    }
}

TEST(EffectParameterTable, CountsTheIdsOfASet) {
    EffectParameterSet all;
    // Three words hold 96 bits but only ids 0 to 68 exist, so 27 set bits must be left out of the
    // count of 69.
    all.mWords[0] = all.mWords[1] = all.mWords[2] = 0xFFFFFFFFu;   // bits past 68 name nothing
    struct Row {
        EffectParameterSet set;
        int32_t count;
    };
    // The ids of the third row sit on both sides of the word boundaries (31 and 32, 63 and 64) and
    // at the last valid id, 68.
    const Row rows[] = {
        {SetOf({}), 0},
        {SetOf({0}), 1},
        {SetOf({0, 16, 31, 32, 63, 64, 68}), 7},
        {all, 69},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CountEffectParameters(row.set), row.count);
}

} // namespace
