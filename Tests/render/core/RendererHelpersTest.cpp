// The spin-wait's steps, formatting into fixed buffers and clear colours.

#include "GameEngine/render/core/RendererHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Runs tables of inputs and expected results through three rendering helpers: the choice of a
// spin-wait's next step, text formatting into a fixed array, and colour packing. Each test loops
// over its own table and shares no state with the others. A trace or message carries the row's
// input, so a failure inside the loop can be matched to its row.
TEST(SpinWait, StepsBackOffToCappedSleeps) {
    // The sleep rows fit 1 ms at count 1020, doubling every four counts: 1031 is 11 past, so two
    // doublings give 4 ms. Doubling stops at 1024 ms, even at UINT32_MAX, and maxSleep then cuts
    // the result, as 1000 does at count 1099.
    const struct {
        uint32_t count;
        uint32_t maxSleep;
        SpinWait::StepKind kind;
        uint32_t milliseconds;
    } cases[] = {
        {0, 1, SpinWait::eStep_Pause, 0},        {999, 1, SpinWait::eStep_Pause, 0},
        {1000, 1, SpinWait::eStep_Yield, 0},     {1009, 1, SpinWait::eStep_Yield, 0},
        {1010, 1, SpinWait::eStep_Sleep, 0},     {1019, 1, SpinWait::eStep_Sleep, 0},
        {1020, 1000, SpinWait::eStep_Sleep, 1},  {1024, 1000, SpinWait::eStep_Sleep, 2},
        {1031, 1000, SpinWait::eStep_Sleep, 4},  {1099, 1, SpinWait::eStep_Sleep, 1},
        {1099, 1000, SpinWait::eStep_Sleep, 1000}, {1059, 2000, SpinWait::eStep_Sleep, 512},
        {1060, 2000, SpinWait::eStep_Sleep, 1024},
        {UINT32_MAX, 2000, SpinWait::eStep_Sleep, 1024},
    };
    for (const auto& c : cases) {
        const SpinWait::Step step = SpinWait::StepFor(c.count, c.maxSleep);
        EXPECT_EQ(step.mKind, c.kind) << c.count;
        EXPECT_EQ(step.mMilliseconds, c.milliseconds) << c.count << " max " << c.maxSleep;
    }
}

// Names come from content: a long one is cut, never written past the end.
TEST(FormatToBuffer1K, CutsLongTextAndTerminates) {
    // The prefix takes 6 characters, so a name of 1017 just fills the 1023 before the terminator.
    // From 1018 on, the result stays 1023: it counts characters stored, not the length wanted.
    const struct {
        size_t nameLength;
        int32_t written;
    } cases[] = {{0, 6}, {10, 16}, {1017, 1023}, {1018, 1023}, {5000, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameLength);
        // Eight extra bytes hold the 'Z' fill, so a write past the formatted array shows up in the
        // last loop.
        char buffer[kFormatBuffer1KSize + 8];
        std::memset(buffer, 'Z', sizeof(buffer));
        const std::string name(c.nameLength, 'n');
        // The helper takes an array of exactly kFormatBuffer1KSize, so the larger buffer is viewed
        // as one.
        char(&formatted)[kFormatBuffer1KSize] = *reinterpret_cast<char(*)[kFormatBuffer1KSize]>(buffer);
        EXPECT_EQ(FormatToBuffer1K(formatted, "Pass: %s", name.c_str()), c.written);
        EXPECT_EQ(std::strlen(buffer), size_t(c.written));
        EXPECT_EQ(std::string(buffer, 6), std::string("Pass: ", 6));
        for (size_t i = kFormatBuffer1KSize; i < sizeof(buffer); ++i)
            EXPECT_EQ(buffer[i], 'Z') << "written past the buffer at " << i;
    }
}

// The same clamped bytes packed as the device's ARGB word and as the vertex
// colour's R, G, B, A bytes.
TEST(PackClearColor, ClampsEveryChannelBeforePacking) {
    // Channels scale by 255 and drop the fraction: 0.5 gives 127.5, stored as 0x7F. NAN becomes 0,
    // and the infinities land on the nearest limit.
    const struct {
        float r, g, b, a;
        uint32_t packed;
        // Red sits in the lowest byte here, but in bits 16 to 23 of the packed word.
        uint32_t vertex;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0x00000000u, 0x00000000u},
        {1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {1.5f, 2.0f, 256.0f, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},   // would wrap unclamped
        {-0.5f, -1.0f, 0.5f, 1.0f, 0xFF00007Fu, 0xFF7F0000u},
        {NAN, 0.25f, INFINITY, -INFINITY, 0x00003FFFu, 0x00FF3F00u},
        {0.999f, 0.0f, 0.0f, 0.5f, 0x7FFE0000u, 0x7F0000FEu},   // truncated, not rounded
        {1.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000u, 0xFF0000FFu},     // opaque red
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " " << c.a);
        EXPECT_EQ(PackClearColor(c.r, c.g, c.b, c.a), c.packed);
        EXPECT_EQ(ColorToVertexColor(Color(c.r, c.g, c.b, c.a)), c.vertex);
    }
}

} // namespace
