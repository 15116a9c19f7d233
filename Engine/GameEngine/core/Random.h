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

    // x = a; y, z and w, when given as 0, follow from a by multiplication
    // (wrapping at 32 bits): y = a*a, z = a*y, w = a*z.
    void Seed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        mX = a;
        mY = b != 0 ? b : a * a;
        mZ = c != 0 ? c : a * mY;
        mW = d != 0 ? d : a * mZ;
    }

    // Uniform in [a, b); a when a == b.
    float NextFloat(float a, float b);

    uint32_t mX = 123456789;
    uint32_t mY = 362436069;
    uint32_t mZ = 521288629;
    uint32_t mW = 88675123;
};
