#pragma once

// A closed range of values.

template <class T>
struct TRange {
    T min{};
    T max{};
};
