#pragma once

// What the overlay manager asks of the overlay instances, which live with the
// render objects above the renderer core. Not installed: overlays get no
// instance, draw nothing and go back to the main thread at once.
//
// Create, Recreate, Destroy, Prepare and Unload are called on the main thread
// for entries that are not with the render side; the rest on the render
// thread for showing entries.

#include <cstdint>

class HandleBase;
class OverlayInstance;
struct RenderPass;
class K3RenderTargetUsage;

// How an instance draws in one overlay frame.
struct OverlayFrameParams {
    float mFrameTime = 0.0f;
    float mElementFactor = 1.0f;     // sprites and texts
    float mBackgroundFactor = 0.0f;  // the background
    // The render window in pixels as the main thread last saw it (sprite sizes).
    int32_t mWindowWidth = 0;
    int32_t mWindowHeight = 0;
};

class OverlayInstanceService {
public:
    static constexpr const char* kServiceName = "OverlayInstanceService";

    // Null when the overlay's data is not loaded.
    virtual OverlayInstance* Create(const HandleBase& overlay) = 0;
    // A new instance of the same overlay keeping the old one's remaining
    // bump time, elapsed time and visibility.
    virtual OverlayInstance* Recreate(const OverlayInstance& old) = 0;
    virtual void Destroy(OverlayInstance* instance) = 0;
    virtual void Prepare(OverlayInstance& instance) = 0;
    virtual void Unload(OverlayInstance& instance) = 0;

    virtual void Bump(OverlayInstance& instance, float seconds) = 0;
    virtual void SetVisible(OverlayInstance& instance, bool bVisible) = 0;
    virtual bool IsVisible(const OverlayInstance& instance) const = 0;
    virtual bool IsActive(const OverlayInstance& instance) const = 0;
    virtual void Reset(OverlayInstance& instance) = 0;
    // Whether showing the overlay takes the screen fade (it has a background).
    virtual bool UsesScreenFade(const OverlayInstance& instance) const = 0;
    virtual float GetFadeTime(const OverlayInstance& instance) const = 0;
    virtual void Draw(OverlayInstance& instance, RenderPass& pass, K3RenderTargetUsage& usage,
                      const OverlayFrameParams& params) = 0;

protected:
    ~OverlayInstanceService() = default;
};
