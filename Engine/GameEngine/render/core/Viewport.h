#pragma once

// Where the picture goes inside the window: the render window (the back
// buffer), the viewport left when an aspect ratio is forced (bars left and
// right or top and bottom) and the offset that centres it. The render device
// sets the render window size whenever it is created or reset; until then,
// and for a window without a device, the render window is the device's
// window, else the game window, at its client size. Changing the forced
// ratio or the force flag asks the device for a reset, which derives the
// viewport again. Main thread writes; the render thread reads between frames.

#include "GameEngine/core/Color.h"

#include <cstdint>

struct ViewportExtent {
    int32_t mX = 0;
    int32_t mY = 0;
    bool operator==(const ViewportExtent&) const = default;
};

// The viewport as fractions of the render window.
struct ViewportRect {
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mX = 0.0f;
    float mY = 0.0f;
    bool operator==(const ViewportRect&) const = default;
};

constexpr float kDefaultAspectRatio = 1.7777778f;

// The viewport a window of the size gets: with the ratio forced and the
// window's own ratio at least 0.01 away from it, the axis that is too long
// is cut (truncated); otherwise the whole window.
ViewportExtent LetterboxViewport(ViewportExtent window, float ratio, bool bForce);

// Called by the device once it has chosen the back-buffer size; takes the
// forced ratio into use and derives the viewport.
void SetRenderWindowSize(int32_t width, int32_t height);
// Forgets the device's size (device released): the window's client size
// counts again.
void ClearRenderWindowSize();

// Whether a render window exists (its size may still be 0).
bool HasRenderWindow();
ViewportExtent GetRenderWindowSize();
ViewportExtent GetViewportSize();
// (window - viewport) / 2 on each axis, rounding toward zero.
ViewportExtent GetViewportOffset();
// Zero for an empty render window.
ViewportRect GetViewportRect();
// Viewport width over height; 0 for an empty viewport.
float GetViewportAspectRatio();
float GetDefaultAspectRatio();

// Store and ask the device for a reset when the value differs from the one
// in use; nothing is resized until then.
void SetForcedAspectRatio(float ratio);
float GetForcedAspectRatio();
void SetForceAspect(bool bForce);
bool IsAspectForced();
// Forces the ratio (0 or less, or not a number: lets the window decide) and
// derives the viewport at once, as the reset would (scripts and tests).
void SetViewportAspectRatio(float ratio);

// The colour frames clear to: red, green and blue from the preference
// "Background Color" (alpha stays); read in linear space when the render
// preference "Gamma Correct" is on.
void SetBackgroundColor(const Color& color);
Color GetBackgroundColor();

// Colours of profiler events as 0xAARRGGBB.
uint32_t GetPerfEventColor(int32_t kind);

// The windowed flag of the render device.
bool WindowedFlag();
// Flips between windowed and full screen, writes "Windowed" when asked, and
// asks the device for a reset.
void ToggleWindowMode(bool bSave);
