// The effect pack reader on packs written by an independent script: the
// plain and compressed forms give the same index, every way the bytes can
// lie is refused (the whole pack, or one program), and shader blobs are
// checked before a device sees them.

#include "GameEngine/render/core/K3EffectPack.h"

#include "EffectPackFixtures.h"

#include <gtest/gtest.h>

using namespace ContainerTest;
using namespace EffectPackTest;

namespace {

// Turns a byte vector into a memory stream and hands it to the reader, so a test can damage one
// word and look at the answer. Read returns null when the pack as a whole is accepted, otherwise
// the text of the refusal. A null answer can still leave faults on single shaders or programs in
// the index, which tests check separately. The container pointer is dropped when Read returns, so
// tests use only what was copied into the index.
class EffectPackReader : public EngineServices {
protected:
    const char* Read(const std::vector<uint8_t>& stored, K3EffectPackIndex& index) {
        Ptr<DataStream> container;
        return ReadEffectPack(MemoryWith(stored), container, index);
    }
};

// Offsets in the decoded bytes of fx_a: 4 shaders, 5 programs; the first
// program's pass follows its record and its one sampler override.
constexpr size_t kShaderTable = 20;
// The header takes 20 bytes and each shader entry 24, so the programs start at 20 + 96 = 116 and
// the first pass at 116 + 32 + 12 = 160. The poked offsets below depend on these sums, so a change
// to a record size has to be made here too.
constexpr size_t kPrograms = kShaderTable + 4 * 24;
constexpr size_t kFirstPass = kPrograms + 32 + 12;
constexpr uint32_t kDataOffset = 516;

TEST_F(EffectPackReader, PlainAndCompressedPacksGiveTheSameIndex) {
    K3EffectPackIndex plain;
    K3EffectPackIndex compressed;
    // Asserted rather than expected, since the checks that follow index into what these two reads
    // filled in.
    ASSERT_EQ(nullptr, Read(FixtureBytes("fx_a.k3fxpack"), plain));
    ASSERT_EQ(nullptr, Read(FixtureBytes("fx_a_z.k3fxpack"), compressed));

    EXPECT_EQ(1u, plain.mHeader.mVersion);
    EXPECT_EQ(kDataOffset, plain.mHeader.mDataOffset);
    ASSERT_EQ(4u, plain.mShaders.size());
    ASSERT_EQ(5u, plain.mPrograms.size());
    // Shader blobs follow the index in table order: vertex 12 + 8 + one
    // binding + a 28-byte record; pixel 12 + bindings + a 32-byte record.
    const uint32_t sizes[] = {60, 44, 56, 56};
    // The running sum expects blobs at 516, 576, 620 and 676, without gaps; the last one ends at
    // 732, the length of the whole payload.
    uint32_t offset = kDataOffset;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sizes[i], plain.mShaders[i].mSize);
        EXPECT_EQ(offset, plain.mShaders[i].mOffset);
        EXPECT_EQ(nullptr, plain.mShaders[i].mpFault);
        offset += sizes[i];
    }
    EXPECT_EQ(uint32_t(eEffectShader_Vertex), plain.mShaders[0].mKind);
    // A set holds one bit per parameter id: the single binding of shader 0 names parameter 3, that
    // of shader 2 parameter 16.
    EXPECT_EQ(1u << 3, plain.mShaders[0].mParameterSet[0]);
    EXPECT_EQ(1u << 16, plain.mShaders[2].mParameterSet[0]);

    const K3EffectPackProgram& second = plain.mPrograms[1];
    EXPECT_EQ(0, second.mEffectType);
    // The shift is done in 64 bits; a sign-extended 32-bit value would also set the upper half.
    EXPECT_EQ(uint64_t(1) << 31, second.mFeatures);
    EXPECT_EQ(2u, second.mPassCount);
    // Passes of all programs share one array, so a program's second pass is found at its first
    // pass index plus one.
    const K3EffectPackPass& pass = plain.mPasses[second.mFirstPass + 1];
    EXPECT_EQ(2u, pass.mStateValues[1]);
    EXPECT_EQ(0xF0u, pass.mStateMask[2]);
    EXPECT_EQ(0, pass.mVertexShader);
    EXPECT_EQ(2, pass.mPixelShader);
    // A pass without a vertex shader holds -1, so the index has to be tested before it is used on
    // the shader table.
    EXPECT_EQ(-1, plain.mPasses[plain.mPrograms[3].mFirstPass].mVertexShader);
    // Read accepted this pack, so a bad sampler override costs only the fifth program.
    EXPECT_STREQ("a sampler override past the sampler table", plain.mPrograms[4].mpFault);

    ASSERT_EQ(plain.mShaders.size(), compressed.mShaders.size());
    for (size_t i = 0; i < plain.mShaders.size(); ++i) {
        EXPECT_EQ(plain.mShaders[i].mOffset, compressed.mShaders[i].mOffset);
        EXPECT_EQ(plain.mShaders[i].mSize, compressed.mShaders[i].mSize);
    }
    ASSERT_EQ(plain.mPrograms.size(), compressed.mPrograms.size());
    for (size_t i = 0; i < plain.mPrograms.size(); ++i) {
        EXPECT_EQ(plain.mPrograms[i].mFeatures, compressed.mPrograms[i].mFeatures);
        EXPECT_EQ(plain.mPrograms[i].mPassCount, compressed.mPrograms[i].mPassCount);
        // For C strings this compares addresses, not text, so it holds only while both reads point
        // at the same constant message.
        EXPECT_EQ(plain.mPrograms[i].mpFault, compressed.mPrograms[i].mpFault);
    }
    ASSERT_EQ(plain.mPasses.size(), compressed.mPasses.size());
    // Compares raw bytes, so padding in the pass struct, if it had any, would have to be filled
    // alike in both reads.
    for (size_t i = 0; i < plain.mPasses.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&plain.mPasses[i], &compressed.mPasses[i], sizeof(K3EffectPackPass)));
}

// Each row: a word of fx_a changed, and why the whole pack is then refused
// (null: it still reads).
TEST_F(EffectPackReader, RefusesPacksWhoseLayoutLies) {
    // The offset counts from the start of the decoded payload, not of the container around it.
    // EXPECT_STREQ accepts two nulls as equal, which lets a null fault stand for a pack that
    // reads.
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        const char* fault;
    };
    // Most values sit just past a limit. With 21 shaders the table would end at 20 + 21 * 24 =
    // 524, beyond 516, while 20 would end at 500. Twenty programs fail at once, as 116 + 20 * 32 =
    // 756; six pass that sum with 308, but the passes and overrides in between use up the index
    // before the sixth record. The pixel index at 28 makes a pass at least 32 bytes, and
    // 0x08000000 * 32 is 2^32, which a 32-bit product would turn into 0.
    const Case cases[] = {
        {"magic", 0, 0x844FF3C9, "not an effect pack"},
        {"data offset inside the header", 16, 19, "the data offset lies outside the pack"},
        {"data offset past the end", 16, 733, "the data offset lies outside the pack"},
        {"shader count past the index", 12, 21, "the shader table runs past the index"},
        {"program count past the index", 8, 20, "the program records run past the index"},
        {"one program more than the index holds", 8, 6, "a program record runs past the index"},
        {"pass count past the index", kPrograms + 24, 0x08000000, "a program's passes run past the index"},
        {"sampler overrides past the index", kPrograms + 28, 0xFFFFFFFF, "a program's passes run past the index"},
        {"index shorter than the programs", 16, kDataOffset - 4, "a program's passes run past the index"},
        {"vertex shader index 4 of 4", kFirstPass + 24, 4, "a shader index past the shader table"},
        {"pixel shader index far past the table", kFirstPass + 28, 0x7FFFFFFF, "a shader index past the shader table"},
        {"any negative index is none", kFirstPass + 24, 0x80000000, nullptr},
    };
    const std::vector<uint8_t> payload = PlainPayload("fx_a.k3fxpack");
    // The table relies on this length: 516 bytes of index plus 216 of blobs, which makes 733 the
    // first data offset past the end.
    ASSERT_EQ(732u, payload.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the change of one row out of the next.
        std::vector<uint8_t> bytes = payload;
        Poke32(bytes, c.offset, c.value);
        K3EffectPackIndex index;
        EXPECT_STREQ(c.fault, Read(PlainContainer(bytes), index));
    }
    K3EffectPackIndex index;
    // The same bytes without a container around them are refused before the effect pack header is
    // looked at. The check after it gives 19 bytes, one fewer than the header needs.
    EXPECT_STREQ("not a container", Read(payload, index));
    EXPECT_STREQ("the header is cut short",
                 Read(PlainContainer(std::vector<uint8_t>(payload.begin(), payload.begin() + 19)), index));
}

TEST_F(EffectPackReader, RefusesEachBadProgramAlone) {
    K3EffectPackIndex index;
    ASSERT_EQ(nullptr, Read(FixtureBytes("fx_refused.k3fxpack"), index));
    ASSERT_EQ(3u, index.mShaders.size());
    // The fault stays on the shader entry, and the third program below reports the same text
    // because a program takes over the fault of a shader it uses.
    EXPECT_STREQ("a shader blob runs past the end of the pack", index.mShaders[2].mpFault);
    const char* const faults[] = {
        "more than 8 passes",
        "a shader of the wrong kind for its slot",
        "a shader blob runs past the end of the pack",
        "an unknown effect type",
        "an unknown technique",
        nullptr,
    };
    // The sizes must match before the loop indexes both arrays. The closing null is a sound
    // program, which stays usable beside five refused ones.
    ASSERT_EQ(std::size(faults), index.mPrograms.size());
    for (size_t i = 0; i < std::size(faults); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(faults[i], index.mPrograms[i].mpFault);
    }
}

// The fuzzer's saved inputs written beside the fixtures: each is refused
// whole, with its message.
TEST_F(EffectPackReader, SavedFuzzInputsAreRefusedWhole) {
    const struct {
        const char* file;
        const char* fault;
    } cases[] = {
        {"vertex_shader_index_past_table", "a shader index past the shader table"},
        {"pixel_shader_index_past_table", "a shader index past the shader table"},
        {"data_end_below_header", "the data offset lies outside the pack"},
        {"data_end_zero", "the data offset lies outside the pack"},
        {"program_records_past_data_end", "the program records run past the index"},
        {"program_passes_past_data_end", "a program's passes run past the index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream file(std::string(ENGINE_FUZZ_INPUTS) + "/effect_pack/" + c.file, std::ios::binary);
        // The saved inputs are complete containers, so they go to Read as they are, without
        // PlainContainer.
        const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(file), {}};
        // A file that can't be opened gives an empty vector; stopping here shows that as a missing
        // input and not as a wrong message.
        ASSERT_FALSE(stored.empty());
        K3EffectPackIndex index;
        EXPECT_STREQ(c.fault, Read(stored, index));
    }
}

// Each row: fx_a's vertex shader blob (60 bytes) changed, and the refusal.
TEST_F(EffectPackReader, ChecksShaderBlobsBeforeUse) {
    struct Case {
        const char* name;
        size_t offset;   // of the word changed, in the blob
        uint32_t value;
        size_t size;     // of the blob given
        const char* fault;
    };
    // The blob has a 12-byte header, 8 bytes of input mask, one 12-byte binding at 20 and 28 bytes
    // of bytecode at 32. Four bindings would end at 20 + 48 = 68, past 60. Bytecode of 29 bytes
    // would end at 61, and 28 bytes no longer fit when only 59 are given. Parameter 68 is the last
    // id accepted.
    const Case cases[] = {
        {"sound", 0, 0x00C0FFEE, 60, nullptr},
        {"header without the input mask", 0, 0x00C0FFEE, 19, "the shader header is cut short"},
        {"binding count past the blob", 4, 4, 60, "the shader bindings run past the blob"},
        {"huge binding count", 4, 0x20000000, 60, "the shader bindings run past the blob"},
        {"parameter id 69", 20, 69, 60, "a shader binding names an unknown parameter"},
        {"parameter id 68", 20, 68, 60, nullptr},
        {"bytecode past the blob", 8, 29, 60, "the shader bytecode runs past the blob"},
        {"bytecode cut", 8, 28, 59, "the shader bytecode runs past the blob"},
    };
    const std::vector<uint8_t> payload = PlainPayload("fx_a.k3fxpack");
    const std::vector<uint8_t> blob(payload.begin() + kDataOffset, payload.begin() + kDataOffset + 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = blob;
        Poke32(bytes, c.offset, c.value);
        // The size is passed apart from the vector, so a short blob is tested while the bytes
        // behind its end still exist.
        EXPECT_STREQ(c.fault, CheckEffectShaderBlob(eEffectShader_Vertex, bytes.data(), c.size));
    }
    // A pixel shader has no input mask: its bindings start at 12.
    EXPECT_EQ(nullptr, CheckEffectShaderBlob(eEffectShader_Pixel, payload.data() + kDataOffset + 60, 44));
    // This blob has no bindings: 12 + 32 = 44 bytes, so 43 cuts the last byte of the bytecode.
    EXPECT_STREQ("the shader bytecode runs past the blob",
                 CheckEffectShaderBlob(eEffectShader_Pixel, payload.data() + kDataOffset + 60, 43));
}

} // namespace
