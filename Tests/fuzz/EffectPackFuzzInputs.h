#pragma once

// The effect pack fuzzer's one input: the bytes of a pack as its resource
// stores them (a container). The pack reader parses the index; every shader
// entry it accepts is read from the pack and its blob checked. Answers false
// when an accepted program or shader breaks a rule the effect cache relies
// on. Needs the job scheduler, the async heap and the chunk cache started.

#include "GameEngine/render/core/K3EffectPack.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EffectPackFuzz {

inline bool ShaderFits(const K3EffectPackIndex& index, int32_t shaderIndex, uint32_t kind, uint64_t length) {
    if (shaderIndex < 0)
        return true;
    if (size_t(shaderIndex) >= index.mShaders.size())
        return false;
    const K3EffectPackShader& shader = index.mShaders[size_t(shaderIndex)];
    return !shader.mpFault && shader.mKind == kind && uint64_t(shader.mOffset) + shader.mSize <= length;
}

inline bool ReadEffectPackInput(const uint8_t* data, size_t size) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("fuzz.k3fxpack"));
    if (!stream || !DataStreamCursor(stream, 0).WriteExact(data, uint32_t(size)))
        return true;
    Ptr<DataStream> pack;
    K3EffectPackIndex index;
    if (ReadEffectPack(stream, pack, index))
        return true;
    const uint64_t length = pack->GetSize();
    for (const K3EffectPackProgram& program : index.mPrograms) {
        if (program.mpFault)
            continue;
        if (program.mPassCount > kEffectMaxPasses ||
            uint64_t(program.mFirstPass) + program.mPassCount > index.mPasses.size() ||
            uint64_t(program.mFirstSamplerOverride) + program.mSamplerOverrideCount > index.mSamplerOverrides.size())
            return false;
        for (uint32_t i = 0; i < program.mSamplerOverrideCount; ++i) {
            const K3EffectPackSamplerOverride& entry = index.mSamplerOverrides[program.mFirstSamplerOverride + i];
            if (entry.mSamplerIndex >= uint32_t(kEffectSamplerCount))
                return false;
        }
        for (uint32_t i = 0; i < program.mPassCount; ++i) {
            const K3EffectPackPass& pass = index.mPasses[program.mFirstPass + i];
            if (!ShaderFits(index, pass.mVertexShader, eEffectShader_Vertex, length) ||
                !ShaderFits(index, pass.mPixelShader, eEffectShader_Pixel, length))
                return false;
        }
    }
    std::vector<uint8_t> blob;
    for (const K3EffectPackShader& shader : index.mShaders) {
        if (shader.mpFault)
            continue;
        blob.assign(shader.mSize, 0);
        DataStreamOp read;
        read.mpBuffer = blob.data();
        read.mSize = shader.mSize;
        read.mOffset = shader.mOffset;
        if (pack->Read(read) && read.mCompleted == shader.mSize)
            CheckEffectShaderBlob(shader.mKind, blob.data(), blob.size());
    }
    return true;
}

} // namespace EffectPackFuzz
