#pragma once

// An effect pack with one program for every full-screen effect ("FX_"
// types), features 0, both techniques, and the brush variants the scene
// renderer asks for. Each program samples the eight
// post inputs, so a row pulls the producer of every empty input; the shaders
// are records the d3d9 stand-in takes. Stored as a plain container, the form
// the effect packs are read in.

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectPack.h"
#include "Platform/d3d9/ShaderRecord.h"
#include "../../tools/effectpack/EffectPackWriter.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace PostEffectTestPack {

constexpr uint32_t kFirstPostInput = 57;
constexpr uint32_t kPostInputCount = 8;

struct Variant {
    int32_t mType;
    uint64_t mFeatures;
};

// passCount passes per program; sampled: the parameters every pixel shader
// reads (the eight post inputs when empty); extra: further variants.
inline std::vector<uint8_t> Build(uint32_t passCount = 1, std::vector<uint32_t> sampled = {},
                                  const std::vector<Variant>& extra = {}) {
    InitEffectCatalog();
    EffectPackWriter writer;
    d3d9::ShaderRecord vertexRecord;
    vertexRecord.mStage = d3d9::ShaderStage::Vertex;
    const int32_t vertex = writer.AddShader(eEffectShader_Vertex, {{0, 0, 27}}, d3d9::WriteShaderRecord(vertexRecord));
    d3d9::ShaderRecord pixelRecord;
    pixelRecord.mStage = d3d9::ShaderStage::Pixel;
    if (sampled.empty())
        for (uint32_t i = 0; i < kPostInputCount; ++i)
            sampled.push_back(kFirstPostInput + i);
    std::vector<EffectPackBinding> inputs;
    for (uint32_t i = 0; i < sampled.size(); ++i)
        inputs.push_back({sampled[i], i, 1});
    const int32_t pixel = writer.AddShader(eEffectShader_Pixel, inputs, d3d9::WriteShaderRecord(pixelRecord));
    EffectPackPassDesc pass;
    pass.mVertexShader = vertex;
    pass.mPixelShader = pixel;
    const auto add = [&](int32_t type, uint64_t features) {
        for (uint32_t technique = 0; technique < kEffectPackTechniqueCount; ++technique)
            writer.AddProgram(type, features, technique, std::vector<EffectPackPassDesc>(passCount, pass));
    };
    for (int32_t type = 0; type < kEffectKindCount; ++type) {
        const char* const name = GetEffectName(type);
        if (name && std::strncmp(name, "FX_", 3) == 0)
            add(type, 0);
    }
    const uint64_t outline = uint64_t(1) << eEffectFeature_BrushOutline;
    const uint64_t quality0 = uint64_t(1) << eEffectFeature_BrushQuality0;
    const uint64_t quality1 = uint64_t(1) << eEffectFeature_BrushQuality1;
    add(eEffectKind_FX_BrushOutline, outline);
    add(eEffectKind_FX_BrushOutline_Simple, outline);
    add(eEffectKind_FX_BrushOffsetApply, quality0);
    add(eEffectKind_FX_BrushOffsetApply, quality0 | quality1);
    for (const Variant& variant : extra)
        add(variant.mType, variant.mFeatures);
    const std::vector<uint8_t> payload = writer.Build();
    std::vector<uint8_t> stored = {'N', 'C', 'Q', 'B'};
    for (int i = 0; i < 8; ++i)
        stored.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
    stored.insert(stored.end(), payload.begin(), payload.end());
    return stored;
}

inline bool Write(const std::string& path, const std::vector<Variant>& extra = {}) {
    const std::vector<uint8_t> bytes = Build(1, {}, extra);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

} // namespace PostEffectTestPack
