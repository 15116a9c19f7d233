/*
 * Paces waits, formats text into fixed buffers and packs float colours into words. Backoff
 * performs the step that StepFor picks for the current count, then advances the count, so repeated
 * calls wait longer.
 */
#include "GameEngine/render/core/RendererHelpers.h"

#include "Platform/win32/Win32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

SpinWait::Step SpinWait::StepFor(uint32_t count, uint32_t maxSleepMilliseconds) {
    if (count < 1000)
        return {eStep_Pause, 0};
    if (count < 1010)
        return {eStep_Yield, 0};
    if (count < 1020)
        return {eStep_Sleep, 0};
    // Count is at least 1020 here, so the subtraction cannot wrap, and the cap bounds the shift:
    // 1028 gives exponent 2, a 4 ms sleep if the maximum allows it.
    const uint32_t exponent = std::min((count - 1020) / 4, 10u);
    return {eStep_Sleep, std::min(1u << exponent, maxSleepMilliseconds)};
}

void SpinWait::Backoff() {
    const Step step = StepFor(mSpinCount, mMaxSleep);
    if (mpObserver)
        mpObserver->OnBackoffStep(step);
    switch (step.mKind) {
    case eStep_Pause:
        Win32::YieldProcessor();
        break;
    case eStep_Yield:
        Win32::SwitchToThread();
        break;
    case eStep_Sleep:
        Win32::Sleep(step.mMilliseconds);
        break;
    }
    ++mSpinCount;
}

int32_t FormatToBuffer1KV(char (&buffer)[kFormatBuffer1KSize], const char* format, va_list arguments) {
    const int written = std::vsnprintf(buffer, kFormatBuffer1KSize, format, arguments);
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the untruncated length, so 2000 becomes 1023, the characters actually
    // stored.
    return std::min(written, int(kFormatBuffer1KSize - 1));
}

int32_t FormatToBuffer1K(char (&buffer)[kFormatBuffer1KSize], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t written = FormatToBuffer1KV(buffer, format, arguments);
    va_end(arguments);
    return written;
}

namespace {

uint32_t ChannelByte(float value) {
    // NaN is tested first because clamp would pass it through to an undefined integer conversion.
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return uint32_t(clamped * 255.0f);
}

} // namespace

uint32_t PackClearColor(float red, float green, float blue, float alpha) {
    return ChannelByte(alpha) << 24 | ChannelByte(red) << 16 | ChannelByte(green) << 8 | ChannelByte(blue);
}

#if !defined(__SSE2__)
uint32_t ColorToVertexColor(const Color& color) {
    // Red takes the low byte here: opaque red is 0xFF0000FF, where PackClearColor gives
    // 0xFFFF0000.
    return ChannelByte(color.a) << 24 | ChannelByte(color.b) << 16 | ChannelByte(color.g) << 8 | ChannelByte(color.r);
}
#endif
