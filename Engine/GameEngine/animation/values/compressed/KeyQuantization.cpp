#include "GameEngine/animation/values/compressed/KeyQuantization.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t LargestCode(uint32_t bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

} // namespace

float DequantizeUnit(uint32_t q, uint32_t bits, float max) {
    const uint32_t m = LargestCode(bits);
    if (q == m)
        return max;
    if (q == 0)
        return 0.0f;
    return std::clamp(float(q) * max / float(m), 0.0f, max);
}

float DequantizeRange(uint32_t q, uint32_t bits, float min, float max) {
    const uint32_t m = LargestCode(bits);
    if (q == m)
        return max;
    if (q == 0)
        return min;
    return std::clamp(min + float(q) * (max - min) / float(m), min, max);
}

float DequantizeStep(uint32_t q, int32_t width, float range, bool isSigned) {
    if (width <= 0)
        return 0.0f;
    const float unit = float(q) / float(LargestCode(uint32_t(width)));
    return isSigned ? unit * 2.0f * range - range : unit * range;
}

float DequantizeSymmetric(uint32_t q, uint32_t width, float range) {
    if (width == 0)
        return 0.0f;
    return -range + 2.0f * range * float(q) / float(LargestCode(width));
}

uint32_t QuantizeUnit(float value, uint32_t bits, float max) {
    const uint32_t m = LargestCode(bits);
    // With nothing to span every code past 0 decodes to max; answer without
    // stepping through all of them.
    if (!(max > 0.0f))
        return value > max ? m : 0u;
    double start = std::trunc(double(m) * double(value) / double(max));
    if (!(start >= 0.0))
        start = 0.0;
    uint32_t q = uint32_t(std::min(start, double(m)));
    while (q < m && DequantizeUnit(q, bits, max) < value)
        ++q;
    return q;
}

uint32_t QuantizeRange(float value, uint32_t bits, float min, float max) {
    const uint32_t m = LargestCode(bits);
    const double span = double(max) - double(min);
    // With no span every code past 0 means max; answer without stepping
    // through all of them.
    if (!(span > 0.0))
        return value > min ? m : 0u;
    double start = std::trunc(double(m) * (double(value) - double(min)) / span);
    // Below the range (or not a number) starts at 0, above it at m.
    if (!(start >= 0.0))
        start = 0.0;
    uint32_t i = uint32_t(std::min(start, double(m)));
    while (i < m && double(value) > double(min) + span * double(i) / double(m))
        ++i;
    return i;
}
