#pragma once

// Small routines several renderer pieces share: the spin-wait of every
// thread that waits for the GPU or another thread without a kernel object,
// formatting of names into fixed buffers, and the packing of colours into
// device and vertex words.

#include "GameEngine/core/Color.h"

#include <cstdarg>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One wait: a processor pause for the first 1000 steps, then ten yields,
// ten zero sleeps, then sleeps doubling every four steps up to the maximum.
// Made on the stack for each wait; an observer hears of each step before
// it is taken (how long a thread stalled, and on what).
class SpinWait {
public:
    enum StepKind { eStep_Pause, eStep_Yield, eStep_Sleep };
    struct Step {
        StepKind mKind;
        uint32_t mMilliseconds;   // for eStep_Sleep
    };
    class Observer {
    public:
        virtual void OnBackoffStep(const Step& step) = 0;

    protected:
        ~Observer() = default;
    };

    explicit SpinWait(uint32_t maxSleepMilliseconds = 1, Observer* observer = nullptr)
        : mMaxSleep(maxSleepMilliseconds), mpObserver(observer) {}
    // What step number `count` does.
    static Step StepFor(uint32_t count, uint32_t maxSleepMilliseconds);

    void Backoff();

private:
    uint32_t mSpinCount = 0;
    const uint32_t mMaxSleep;
    Observer* const mpObserver;
};

constexpr uint32_t kFormatBuffer1KSize = 1024;

// Formats into the buffer, cut at 1023 characters and always terminated
// (names come from content). Answers the characters written.
int32_t FormatToBuffer1K(char (&buffer)[kFormatBuffer1KSize], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int32_t FormatToBuffer1KV(char (&buffer)[kFormatBuffer1KSize], const char* format, va_list arguments);

// A colour as the device's packed ARGB word: each channel clamped to [0, 1]
// first (NaN as 0) and truncated, so values above 1 saturate instead of
// wrapping.
uint32_t PackClearColor(float red, float green, float blue, float alpha);
// A colour as the vertex colour attribute: the little-endian word of the
// bytes R, G, B, A, each channel clamped and truncated as above.
// Inline where SSE2 is there: vertex loops write one per vertex.
#if defined(__SSE2__)
inline uint32_t ColorToVertexColor(const Color& color) {
    // All four channels at once: max takes its second operand for NaN, and
    // the packs keep the bytes in r, g, b, a order.
    const __m128 channels = _mm_loadu_ps(&color.r);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(channels, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i bytes = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
    const __m128i words = _mm_packs_epi32(bytes, bytes);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
#else
uint32_t ColorToVertexColor(const Color& color);
#endif
