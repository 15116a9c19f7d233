#pragma once

// What the material expression fuzzer does with one input, shared with the
// test that replays its saved inputs. The input is an input count byte, the
// time as a little-endian float, then the program; the input floats are a
// fixed table cut to that count, and program and inputs sit in blocks of
// exactly their size so that a read past either is caught. A run either
// finishes with a stack count inside 0..64, or is refused, with the output
// as the caller set it and the stack count where the run found it. The
// program runs twice on one state: once on an empty stack, once above what
// the first run left.

#include "GameEngine/render/resources/MaterialExpression.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace MaterialExpressionFuzz {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 5;

inline bool SameBits(const Vector4& a, const Vector4& b) { return std::memcmp(&a, &b, sizeof(Vector4)) == 0; }

// False when a run breaks the rules above.
inline bool RunMaterialExpressionInput(const uint8_t* bytes, size_t size) {
    if (size < kHeaderSize)
        return true;
    const uint32_t inputCount = bytes[0];
    float time;
    std::memcpy(&time, bytes + 1, sizeof(time));
    const std::unique_ptr<float[]> inputs(new float[inputCount]);
    for (uint32_t i = 0; i < inputCount; ++i)
        inputs[i] = float(int32_t(i) - 8) * 0.375f;
    const size_t programSize = size - kHeaderSize;
    const std::unique_ptr<uint8_t[]> program(new uint8_t[programSize]);
    if (programSize > 0)
        std::memcpy(program.get(), bytes + kHeaderSize, programSize);

    const std::unique_ptr<MaterialExpressionState> state(new MaterialExpressionState);
    state->mpInputs = inputs.get();
    state->mInputCount = inputCount;
    for (int run = 0; run < 2; ++run) {
        const Vector4 preset(-3.5f, 0.25f, 7.0f, -0.0f);
        Vector4 out = preset;
        const int32_t countBefore = state->mCount;
        const MaterialExpressionResult result = EvaluateMaterialExpression(out, *state, time, program.get(), programSize);
        if (result == MaterialExpressionResult::Finished) {
            if (state->mCount < 0 || state->mCount > MaterialExpressionState::kStackSize)
                return false;
        } else if (!SameBits(out, preset) || state->mCount != countBefore) {
            return false;
        }
    }
    return true;
}

inline Bytes MakeInput(uint8_t inputCount, float time, const Bytes& program) {
    Bytes input(kHeaderSize);
    input[0] = inputCount;
    std::memcpy(input.data() + 1, &time, sizeof(time));
    input.insert(input.end(), program.begin(), program.end());
    return input;
}

inline void AppendFloat(Bytes& program, float value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof(bytes));
    program.insert(program.end(), bytes, bytes + 4);
}

// Programs a compiled material holds: a constant difference, a colour fading
// with time, a swizzled pair and a 2D transform of the time.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    Bytes difference = {2};
    AppendFloat(difference, 1.5f);
    difference.push_back(2);
    AppendFloat(difference, 4.0f);
    difference.insert(difference.end(), {21, 1});
    seeds.push_back(MakeInput(8, 0.0f, difference));

    Bytes fade = {35, 17, 14, 9, 0, 22, 1};
    seeds.push_back(MakeInput(8, 2.0f, fade));

    Bytes swizzle = {3};
    AppendFloat(swizzle, 0.25f);
    AppendFloat(swizzle, 0.5f);
    swizzle.insert(swizzle.end(), {29, 2, 1, 6, 5, 1});
    seeds.push_back(MakeInput(8, 0.0f, swizzle));

    Bytes transform = {35, 6, 2, 50, 34, 0, 4, 1};
    seeds.push_back(MakeInput(8, 0.75f, transform));
    return seeds;
}

} // namespace MaterialExpressionFuzz
