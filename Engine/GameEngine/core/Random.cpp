#include "GameEngine/core/Random.h"

#include <cmath>

float Random::NextFloat(float a, float b) {
    const uint32_t n = NextUInt32();
    const double scaled = double(a) + double(n) * (1.0 / 4294967296.0) * (double(b) - double(a));
    const float result = float(scaled);
    // Rounding to float can land on b itself; the range is half-open.
    if (a < b && result >= b)
        return std::nextafter(b, a);
    if (a > b && result <= b)
        return std::nextafter(b, a);
    return result;
}
