/*
 * Collects shaders and programs, then lays them out as one little-endian byte pack. Shaders become
 * separate blobs, while program records are serialized at once into a single byte run. Build can
 * place the blobs only when every size is known, so it derives their offsets then and changes no
 * state.
 */
#include "EffectPackWriter.h"

#include "GameEngine/render/core/K3EffectPack.h"

namespace {

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

void Put64(std::vector<uint8_t>& bytes, uint64_t value) {
    Put32(bytes, uint32_t(value));
    Put32(bytes, uint32_t(value >> 32));
}

constexpr uint32_t kBlobHeaderWord = 0x4B334658;   // "XF3K"

} // namespace

int32_t EffectPackWriter::AddShader(uint32_t kind, const std::vector<EffectPackBinding>& bindings,
                                    const std::vector<uint8_t>& bytecode, uint64_t inputMask) {
    // The empty braces zero the parameter set, which the loop below only ORs bits into.
    Shader shader{kind, {}, {}};
    Put32(shader.mBlob, kBlobHeaderWord);
    Put32(shader.mBlob, uint32_t(bindings.size()));
    Put32(shader.mBlob, uint32_t(bytecode.size()));
    // Only vertex blobs carry the mask, so their bindings start at byte 20 instead of 12.
    if (kind == eEffectShader_Vertex)
        Put64(shader.mBlob, inputMask);
    for (const EffectPackBinding& binding : bindings) {
        Put32(shader.mBlob, binding.mParameter);
        Put32(shader.mBlob, binding.mFirstRegister);
        Put32(shader.mBlob, binding.mRegisterCount);
        // One bit per parameter id across three words, so ids must stay below 96; id 47 sets bit
        // 15 of word 1.
        shader.mParameterSet[binding.mParameter / 32] |= 1u << (binding.mParameter % 32);
    }
    shader.mBlob.insert(shader.mBlob.end(), bytecode.begin(), bytecode.end());
    mShaders.push_back(std::move(shader));
    return int32_t(mShaders.size() - 1);
}

void EffectPackWriter::AddProgram(int32_t effectType, uint64_t features, uint32_t technique,
                                  const std::vector<EffectPackPassDesc>& passes, uint64_t extraKey) {
    Put32(mPrograms, uint32_t(effectType));
    Put64(mPrograms, features);
    Put64(mPrograms, extraKey);
    Put32(mPrograms, technique);
    Put32(mPrograms, uint32_t(passes.size()));
    Put32(mPrograms, 0);   // sampler overrides
    for (const EffectPackPassDesc& pass : passes) {
        for (const uint32_t word : pass.mStateValues)
            Put32(mPrograms, word);
        for (const uint32_t word : pass.mStateMask)
            Put32(mPrograms, word);
        // A shader left at -1 is stored as 0xFFFFFFFF.
        Put32(mPrograms, uint32_t(pass.mVertexShader));
        Put32(mPrograms, uint32_t(pass.mPixelShader));
    }
    // Counted separately because records vary in length: 32 bytes plus 32 per pass.
    ++mProgramCount;
}

std::vector<uint8_t> EffectPackWriter::Build() const {
    // The size constants must equal what is written below: 20 header bytes and 24 per shader
    // entry.
    const uint32_t dataOffset =
        kEffectPackHeaderSize + kEffectPackShaderEntrySize * uint32_t(mShaders.size()) + uint32_t(mPrograms.size());
    std::vector<uint8_t> bytes;
    Put32(bytes, kEffectPackMagic);
    Put32(bytes, 1);
    Put32(bytes, mProgramCount);
    Put32(bytes, uint32_t(mShaders.size()));
    Put32(bytes, dataOffset);
    // Offsets count from the pack's start: with data at 200, blobs of 40 and 60 bytes get 200 and
    // 240.
    uint32_t blobOffset = dataOffset;
    for (const Shader& shader : mShaders) {
        Put32(bytes, shader.mKind);
        for (const uint32_t word : shader.mParameterSet)
            Put32(bytes, word);
        // Size before offset, as packs store them.
        Put32(bytes, uint32_t(shader.mBlob.size()));
        Put32(bytes, blobOffset);
        blobOffset += uint32_t(shader.mBlob.size());
    }
    bytes.insert(bytes.end(), mPrograms.begin(), mPrograms.end());
    // Same order as the table and no padding, or the stored offsets would miss their blobs.
    for (const Shader& shader : mShaders)
        bytes.insert(bytes.end(), shader.mBlob.begin(), shader.mBlob.end());
    return bytes;
}
