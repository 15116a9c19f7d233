#pragma once

// A LocalizeInfo word from its parts, for the localisation tests.

#include <cstdint>
#include <initializer_list>

// Language byte plus tag bits (tag i is bit i + 8).
inline uint32_t LocalizeMask(uint32_t language, std::initializer_list<int> tags) {
    uint32_t mask = language;
    for (int tag : tags)
        mask |= 1u << (tag + 8);
    return mask;
}
