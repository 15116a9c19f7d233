#pragma once

// Builds the decoded bytes of an effect pack: a shader table, program
// records with their passes and sampler overrides, then the shader blobs,
// in the layout the effect pack reader checks.

#include <cstdint>
#include <vector>

struct EffectPackBinding {
    uint32_t mParameter = 0;
    uint32_t mFirstRegister = 0;
    uint32_t mRegisterCount = 0;
};

struct EffectPackPassDesc {
    int32_t mVertexShader = -1;
    int32_t mPixelShader = -1;
    uint32_t mStateValues[3] = {};
    uint32_t mStateMask[3] = {};
};

class EffectPackWriter {
public:
    // The shader's index in the table. Vertex shaders read the inputs of
    // inputMask; bytecode is what the device gets.
    int32_t AddShader(uint32_t kind, const std::vector<EffectPackBinding>& bindings,
                      const std::vector<uint8_t>& bytecode, uint64_t inputMask = 1);
    // extraKey tells apart programs compiled for one material.
    void AddProgram(int32_t effectType, uint64_t features, uint32_t technique,
                    const std::vector<EffectPackPassDesc>& passes, uint64_t extraKey = 0);
    std::vector<uint8_t> Build() const;

private:
    struct Shader {
        uint32_t mKind;
        uint32_t mParameterSet[3];
        std::vector<uint8_t> mBlob;
    };
    std::vector<Shader> mShaders;
    std::vector<uint8_t> mPrograms;
    uint32_t mProgramCount = 0;
};
