#include "GameEngine/core/Random.h"

#include <gtest/gtest.h>

TEST(Random, FollowsTheXorshift128Sequence) {
    Random random;
    EXPECT_EQ(random.NextUInt32(), 3701687786u);
    EXPECT_EQ(random.NextUInt32(), 458299110u);
    EXPECT_EQ(random.NextUInt32(), 2500872618u);
}

TEST(Random, NextFloatStaysInTheHalfOpenRange) {
    struct Case {
        float a, b;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-3.0f, 5.0f}, {2.0f, 2.0f}, {1.0f, 1.0000001f}, {5.0f, -1.0f}};
    for (const Case& c : cases) {
        Random random;
        for (int i = 0; i < 20000; ++i) {
            const float v = random.NextFloat(c.a, c.b);
            if (c.a == c.b) {
                ASSERT_EQ(v, c.a);
            } else if (c.a < c.b) {
                ASSERT_GE(v, c.a);
                ASSERT_LT(v, c.b);
            } else {
                ASSERT_LE(v, c.a);
                ASSERT_GT(v, c.b);
            }
        }
    }
}

TEST(Random, NextFloatNeverReachesBEvenAtTheTopOutput) {
    // State chosen so the next output is 0xFFFFFFFF: w' = w ^ (w >> 19) ^ t ^ (t >> 8) with x = 0, so t = 0.
    Random random(0, 0, 0, 0);
    // Pick w so that w ^ (w >> 19) == 0xFFFFFFFF: solve from the top bits down.
    uint32_t w = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const uint32_t shifted = bit + 19 <= 31 ? (w >> (bit + 19)) & 1u : 0u;
        w |= ((1u ^ shifted) & 1u) << bit;
    }
    random.mW = w;
    Random probe = random;
    ASSERT_EQ(probe.NextUInt32(), 0xFFFFFFFFu);
    EXPECT_LT(random.NextFloat(0.0f, 1.0f), 1.0f);
}

// Seed words given as 0 follow from the first by multiplication, wrapping
// at 32 bits; words given are kept. Expected states worked out by hand.
TEST(Random, SeedDerivesTheMissingWordsFromTheFirst) {
    struct Case {
        uint32_t mSeed[4];
        uint32_t mState[4];
    };
    const Case cases[] = {
        {{42, 0, 0, 0}, {42, 1764, 74088, 3111696}},
        {{42, 5, 0, 0}, {42, 5, 210, 8820}},
        {{42, 5, 6, 7}, {42, 5, 6, 7}},
        {{0x10000, 0, 0, 0}, {0x10000, 0, 0, 0}},                  // 2^32 wraps to 0
        {{0xFFFFFFFF, 0, 0, 0}, {0xFFFFFFFF, 1, 0xFFFFFFFF, 1}},   // (-1)^n
    };
    for (const Case& c : cases) {
        Random random;
        random.Seed(c.mSeed[0], c.mSeed[1], c.mSeed[2], c.mSeed[3]);
        EXPECT_EQ(random.mX, c.mState[0]) << c.mSeed[0];
        EXPECT_EQ(random.mY, c.mState[1]) << c.mSeed[0];
        EXPECT_EQ(random.mZ, c.mState[2]) << c.mSeed[0];
        EXPECT_EQ(random.mW, c.mState[3]) << c.mSeed[0];
    }
}
