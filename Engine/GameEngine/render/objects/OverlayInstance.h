#pragma once

// A playing overlay: made from a loaded K3OverlayData when its overlay is
// first shown, owned by the overlay manager's entry. Keeps the remaining
// bump time (how long it stays on screen without being visible), the time
// it has played and its visibility. Prepared and unloaded on the main
// thread while the render side does not have it; driven and drawn on the
// render thread while it does.
//
// The background (when the overlay's background texture loads) is drawn
// over the whole window, opaque, darkened by its fade factor. Sprite and
// text objects are not held yet: overlays carry none so far.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/objects/K3OverlayData.h"

#include <cstddef>

struct OverlayDrawParams;
class RenderTargetUsage;
struct RenderPass;

class OverlayInstance {
public:
    // Elements whose opacity times their factor is not above this are skipped.
    static constexpr float kMinimumOpacity = 0.000001f;

    // Null when the overlay's data cannot be loaded.
    static OverlayInstance* Create(const Handle<K3OverlayData>& overlay);
    // The same overlay, carrying the old instance's remaining bump time,
    // elapsed time and visibility.
    static OverlayInstance* Recreate(const OverlayInstance& old);

    // Locks the background texture while the render side may draw it.
    void Prepare();
    void Unload();
    bool IsPrepared() const { return mbPrepared; }

    // The remaining bump time becomes at least `seconds`; an idle, invisible
    // instance is first raised to its minimum display time.
    void Bump(float seconds);
    // Showing an invisible instance applies the minimum display time.
    void SetVisible(bool bVisible);
    bool IsVisible() const { return mbVisible; }
    // On screen: bumped time left, or visible.
    bool IsActive() const { return mRemaining > 0.0f || mbVisible; }
    void Reset();
    // Whether it has a background, which takes the screen fade.
    bool UsesScreenFade() const { return mbHasBackground; }
    float GetFadeTime() const { return mFadeTime; }
    float GetRemainingTime() const { return mRemaining; }
    float GetElapsedTime() const { return mElapsed; }

    // Counts the bump time down by the frame time; while still on screen the
    // overlay plays on by the frame time and draws its background when the
    // background factor leaves it an opacity above kMinimumOpacity.
    void Draw(RenderPass& pass, RenderTargetUsage& usage, const OverlayDrawParams& params);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    explicit OverlayInstance(const Handle<K3OverlayData>& overlay, const K3OverlayData& data);

    void RaiseToMinimumIfIdle();
    void DrawBackground(RenderPass& pass, float opacity) const;

    Handle<K3OverlayData> mhOverlay;
    Handle<K3Texture> mhBackgroundTexture;
    HandleLock<K3Texture> mhPreparedBackground;   // locked while prepared
    K3Texture* mpBackgroundTexture = nullptr;      // while prepared
    bool mbHasBackground = false;
    float mMinDisplayTime = 0.0f;
    float mFadeTime = 0.0f;
    float mRemaining = 0.0f;
    float mElapsed = 0.0f;
    bool mbVisible = false;
    bool mbPrepared = false;
};

// The overlay manager's instances; installed at start-up, removed at
// shutdown after the overlay manager is destroyed.
void InstallOverlayInstances();
void RemoveOverlayInstances();
