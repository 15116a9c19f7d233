#pragma once

// xorshift128 generator. Seeding belongs to its owners: a generator whose
// four words are all zero yields zero for ever.

#include <cstdint>

class Random {
public:
    Random() = default;
    Random(uint32_t x, uint32_t y, uint32_t z, uint32_t w) : mX(x), mY(y), mZ(z), mW(w) {}

    uint32_t NextUInt32() {
        const uint32_t t = mX ^ (mX << 11);
        mX = mY;
        mY = mZ;
        mZ = mW;
        mW = mW ^ (mW >> 19) ^ t ^ (t >> 8);
        return mW;
    }

    // Uniform in [a, b); a when a == b.
    float NextFloat(float a, float b);

    uint32_t mX = 123456789;
    uint32_t mY = 362436069;
    uint32_t mZ = 521288629;
    uint32_t mW = 88675123;
};
