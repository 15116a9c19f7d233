#pragma once

// The renderer's start-up, frame and teardown. Creating the device makes the
// render device on the game window; each frame the scene layer records the
// open scenes into a frame slot, which the render thread executes and
// presents. Main thread.

#include <cstdint>
#include <vector>

class Font;
class String;
namespace ui {
class Window;
}

class Renderer {
public:
    // The early set-ups, in their fixed order: the render-side heap, the
    // render-state bits with their layout and defaults, two guarded objects
    // and the key callbacks that tie the render preferences to their keys
    // (RenderDevice::RenderPrefs; nothing while the preferences are not
    // loaded).
    static void RunEarlySetups();

    // Makes the render device on the window (and connects the picture when
    // a path is set); false without a window or when no device can be made.
    static bool CreateDevice(ui::Window* window);
    static bool HasDevice();
    static ui::Window* GetWindow();

    // Device state, render settings, shader-variant keys, the feature table
    // and the built-in resources (CreateBuiltInRenderResources); gives the
    // object cache the deferred-deletion flush.
    static void InitializeServices();
    static bool HasServices();
    static float GetRenderSettingsScale();
    static const std::vector<const char*>& GetBuiltInResourceNames();

    // Points the default font at "default.font" (through the texture layer's
    // built-in service) and keeps its name.
    static void LoadDefaultFont();
    // Empty when none is loaded.
    static const String& GetDefaultFontName();
    // Null when the font could not be loaded.
    static Font* GetDefaultFont();

    // Loads every "*.k3fxpack" of the resource locations into the effect
    // cache, in name-symbol order, announcing each; returns the packs opened.
    // Nothing without an effect cache, and nothing the second time.
    static uint32_t LoadShaderPackages();

    // The render device's mode: a different value toggles it (writing
    // "Windowed" and asking for a reset). True at start.
    static void SetWindowed(bool bWindowed);
    static bool IsWindowed();

    static bool IsDeviceLost();
    // Marks the device lost, as the system would.
    static void LoseDevice();
    // True when a device exists and is no longer lost.
    static bool RestoreDevice();

    // Readies the device for a frame: resets a device whose reset is
    // pending. True while a device exists and is not lost; the frame may
    // then be recorded.
    static bool BeginFrame();
    static uint32_t GetFramesRendered();
    static uint32_t GetRenderFrameCounter();
    static void IncrementRenderFrameCounter();

    // The drawing gate of the frame's rendering step. Drawing is on at
    // start; the delay counts frames whose drawing is still to be skipped.
    static void SetRenderEnabled(bool bEnabled);
    static bool IsRenderEnabled();
    // The delay becomes at least `frames`; a larger one pending stays.
    static void RaiseRenderDelay(int32_t frames);
    static int32_t GetRenderDelay();
    // Drawing is on and no frame is to be skipped.
    static bool IsRendering();
    // The rendering step's turn: false while drawing is off; false, with
    // one frame fewer to skip, while frames are to be skipped; else true.
    static bool TakeDrawingTurn();
    // A frame was drawn: nothing is left to skip.
    static void ClearRenderDelay();

    // The render preferences' key callbacks.
    static bool HasSettingCallbacks();
    static void RemoveSettingCallbacks();
    // The handles of the renderer's own resources (the default font).
    static void ReleaseOwnHandles();
    // The services of InitializeServices, the built-in resources with them.
    static void FreeServices();
    // Writes the picture when a path is set, releases the render device and
    // forgets the window, and the early set-ups with them. The render thread
    // has stopped before.
    static void ReleaseDevice();
};

// Start-up and shutdown: what the object cache asks of the renderer.
void InstallRenderServices();
void RemoveRenderServices();
