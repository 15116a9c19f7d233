#pragma once

// What the phoneme-key text fuzzer does with one input, shared with the
// test that replays its saved inputs: the bytes, up to the first zero, are
// a key's text. A text with a word in it gives that word (cut at 255
// characters) as the phoneme; any other leaves the key as it was.

#include "GameEngine/meta/PhonemeKey.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PhonemeKeyTextFuzz {

inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// False when a parse breaks the rule above.
inline bool ReadPhonemeKeyText(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data),
                           std::find(data, data + size, uint8_t(0)) - data);
    const auto start = std::find_if_not(text.begin(), text.end(), IsBlank);
    const auto end = std::find_if(start, text.end(), IsBlank);
    const std::string word(start, start + std::min<std::ptrdiff_t>(end - start, PhonemeKey::kMaxNameLength));

    PhonemeKey key;
    const PhonemeKey before = key;
    const bool read = key.FromString(text.c_str());
    if (word.empty())
        return !read && key == before;
    return read && key.mPhoneme == Symbol(word.c_str());
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string text : {"AA 0.1", "EE 0.25 0.5 0.125 0.75", "MBP", "  OO\t1e3 -2 nan inf", "x y"})
        seeds.emplace_back(text.begin(), text.end());
    return seeds;
}

} // namespace PhonemeKeyTextFuzz
