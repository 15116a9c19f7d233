#pragma once

// Shader streams as GFXPlatformContext::CreateShader reads them, for tests
// that make programs on the d3d9 stand-in.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace gfxtest {

inline void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// A shader stream: header, bindings {id, first register, count}, and
// `bytecodeWords` words of bytecode. `bindingCount` and `bytecodeSize`
// override the counts written, for streams that lie.
struct ShaderStream {
    int32_t mType = 0;
    std::vector<std::array<uint32_t, 3>> mBindings;
    uint32_t mBytecodeWords = 4;
    int64_t mBindingCount = -1;
    int64_t mBytecodeSize = -1;
    uint64_t mInputMask = 1;   // position

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes;
        Put32(bytes, 0x12345678);
        Put32(bytes, mBindingCount >= 0 ? uint32_t(mBindingCount) : uint32_t(mBindings.size()));
        Put32(bytes, mBytecodeSize >= 0 ? uint32_t(mBytecodeSize) : mBytecodeWords * 4);
        if (mType == 0) {
            Put32(bytes, uint32_t(mInputMask));
            Put32(bytes, uint32_t(mInputMask >> 32));
        }
        for (const auto& binding : mBindings)
            for (const uint32_t field : binding)
                Put32(bytes, field);
        for (uint32_t i = 0; i < mBytecodeWords; ++i)
            Put32(bytes, 0xFFFE0300u + uint32_t(mType) + i);
        return bytes;
    }
};

inline ShaderStream Stream(int32_t type, std::vector<std::array<uint32_t, 3>> bindings, uint32_t bytecodeWords = 4,
                           int64_t bindingCount = -1, int64_t bytecodeSize = -1) {
    ShaderStream stream;
    stream.mType = type;
    stream.mBindings = std::move(bindings);
    stream.mBytecodeWords = bytecodeWords;
    stream.mBindingCount = bindingCount;
    stream.mBytecodeSize = bytecodeSize;
    return stream;
}

} // namespace gfxtest
