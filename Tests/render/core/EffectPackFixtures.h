#pragma once

// The effect packs of the tests, written by effect_packs/make_effect_packs.py
// (struct and zlib, apart from the engine), and the bytes of their plain
// container form.

#include "../../resources/ContainerTestSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace EffectPackTest {

inline std::vector<uint8_t> FixtureBytes(const std::string& name) {
    std::ifstream file(std::string(ENGINE_EFFECT_PACK_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The decoded pack of a plain container fixture.
inline std::vector<uint8_t> PlainPayload(const std::string& name) {
    const std::vector<uint8_t> stored = FixtureBytes(name);
    return std::vector<uint8_t>(stored.begin() + 12, stored.end());
}

inline std::vector<uint8_t> PlainContainer(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> stored = {'N', 'C', 'Q', 'B'};
    for (int i = 0; i < 8; ++i)
        stored.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
    stored.insert(stored.end(), payload.begin(), payload.end());
    return stored;
}

inline void Poke32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

} // namespace EffectPackTest
