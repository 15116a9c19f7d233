#pragma once

// A closed range of values, and axis-aligned rectangles: TRect of any
// value, Rect of whole pixels (window positions kept in the preferences).

#include <cstdint>

template <class T>
struct TRange {
    T min{};
    T max{};
};

template <class T>
struct TRect {
    T left{};
    T right{};
    T top{};
    T bottom{};
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

// One span of a text: the positions of its first and last characters, both
// inclusive, counted from 0.
struct Range {
    int32_t min = 0;
    int32_t max = 0;
};
