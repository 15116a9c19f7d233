#pragma once

// Alignment key values from their numbers, for the text objects' tests.

#include "GameEngine/meta/MetaValueTypes.h"

#include <cstdint>

inline EnumHTextAlignmentType Horizontal(int32_t value) {
    EnumHTextAlignmentType alignment;
    alignment.mVal = value;
    return alignment;
}

inline EnumVTextAlignmentType Vertical(int32_t value) {
    EnumVTextAlignmentType alignment;
    alignment.mVal = value;
    return alignment;
}
