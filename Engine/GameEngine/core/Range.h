#pragma once

// A closed range of values, and an axis-aligned rectangle.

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
