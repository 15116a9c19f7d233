#pragma once

// The viewport: the part of the render window the game draws into. With a
// fixed aspect ratio set, the render window is letterboxed to it and the
// viewport sits centred; without one the viewport is the whole render
// window. The render window is the device's window, else the game window;
// without either every size is 0. Main thread.

#include <cstdint>

struct ViewportExtent {
    int32_t mX = 0;
    int32_t mY = 0;
    bool operator==(const ViewportExtent&) const = default;
};

// Whether a render window exists (its size may still be 0).
bool HasRenderWindow();
// The client size of the render window.
ViewportExtent GetRenderWindowSize();
// Width and height of the viewport.
ViewportExtent GetViewportSize();
// (window - viewport) / 2 on each axis.
ViewportExtent GetViewportOffset();

// Width over height; 0 (the start value) or less means none.
void SetViewportAspectRatio(float ratio);
float GetViewportAspectRatio();

// The windowed flag of the renderer (true at start).
bool WindowedFlag();
// Flips the windowed flag, writes it to the preference "Windowed" when
// asked, and applies it.
void ToggleWindowMode(bool bSave);
