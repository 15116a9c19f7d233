#pragma once

// Screen overlays: 2-D layouts drawn over everything (loading screen, save
// indicator). The main thread shows, hides and bumps overlays; the requests
// travel as RenderOverlayCommand records in each entry's command queue to
// the render thread, which draws every showing overlay into the overlay
// frame it builds on each busy iteration, so overlays keep animating and
// fading while the main thread is stalled. An overlay with a background
// takes the screen fade: showing it darkens the picture to black and then
// fades the overlay in; hiding it fades the overlay out and then brings the
// picture back.
//
// Each overlay resource ever used has one OverlayEntry, kept until Destroy.
// An entry is idle (main thread), in the activation list (handed over, under
// the activation lock), showing (render thread) or finished (handed back,
// under the finished lock). The main thread touches an entry's fields only
// while it is not with the render side, except the hide countdown, which the
// render side never reads. The fade fields belong to the render thread.
//
// The global is published and cleared atomically; BuildOverlayFrame holds the
// build lock for its whole call and Destroy takes it before freeing, so the
// manager never goes while an overlay frame is being built.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/Viewport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class OverlayInstance;
class K3RenderTargetUsage;
struct RenderFrame;
namespace Win32 {
class CriticalSection;
}

struct RenderOverlayCommand : ListNode<RenderOverlayCommand, 0> {
    static constexpr int32_t kKindBump = 0;         // keep on screen at least mSeconds
    static constexpr int32_t kKindHitchBump = 1;    // the entry's hitch bump time := mSeconds
    static constexpr int32_t kKindVisibility = 2;   // mVisibility: 0 show, 2 hide
    static constexpr int32_t kKindReload = 3;

    int32_t mKind = kKindVisibility;
    float mSeconds = 0.0f;
    int32_t mVisibility = 0;
};

struct OverlayEntry : ListNode<OverlayEntry, 0>, ListNode<OverlayEntry, 1> {
    Symbol mName;
    HandleBase mhOverlay;
    OverlayInstance* mpInstance = nullptr;
    LinkedList<RenderOverlayCommand, 0> mCommands;   // under the command lock
    float mHitchBumpTime = 0.0f;
    int32_t mHideCountdown = 0;
    bool mbWithRenderSide = false;
    bool mbReloadRequested = false;
};

class OverlayManager {
public:
    static constexpr int32_t kShow = 0;
    static constexpr int32_t kHide = 2;
    static constexpr int32_t kDelayedHideFrames = 4;
    // A render iteration this long after the last received frame is a hitch.
    static constexpr float kHitchSeconds = 0.5f;
    // Fade times below this count as this; hitch bump times not above it as none.
    static constexpr float kMinimumSeconds = 0.000001f;

    static constexpr int32_t kFadeIdle = 0;
    static constexpr int32_t kFadeScreenDarkening = 1;
    static constexpr int32_t kFadeOverlayIn = 2;
    static constexpr int32_t kFadeOverlayOut = 3;
    static constexpr int32_t kFadeScreenBrightening = 4;

    // BuildOverlayFrame: draw over the last frame, or alone because a
    // showing overlay owns the screen fade.
    static constexpr int32_t kOverLastFrame = 1;
    static constexpr int32_t kOwnsScreen = 2;

    // Main thread. Create makes the global unless it exists; Destroy waits
    // for an overlay frame being built, clears the global and frees every
    // entry, instance and command.
    static void Create();
    static void Destroy();
    // Null before Create and after Destroy. Main thread.
    static OverlayManager* Get();

    // Once per application frame, after rendering: takes back the entries
    // the render side finished with, hands the render side the viewport, and
    // counts the delayed hides down when the frame drew a scene.
    static void EndMainFrame(bool bScenesDrawn);

    // Render thread: runs the fade, takes the activated entries, executes
    // their commands and draws the showing overlays into the frame's
    // "Progress Overlay" view. kOverLastFrame without a manager.
    static int32_t BuildOverlayFrame(RenderFrame& frame, K3RenderTargetUsage& usage, float frameTime,
                                     float sinceLastFrame);

    uint32_t GetEntryCount() const { return mAll.GetCount(); }
    // -1 when the overlay has no entry.
    int32_t GetHideCountdown(Symbol overlay) const;
    // The fade as the render thread left it; read while it builds no frame.
    int32_t GetFadeState() const { return mFadeState; }
    float GetFadeLevel() const { return mFadeLevel; }
    Symbol GetFadeOwner() const { return mFadeOwner; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    OverlayManager();
    ~OverlayManager();
    OverlayManager(const OverlayManager&) = delete;
    OverlayManager& operator=(const OverlayManager&) = delete;

    friend void QueueOverlayCommand(const HandleBase& overlay, int32_t value);
    friend void QueueOverlayBump(const HandleBase& overlay, float seconds);
    friend void QueueOverlayBumpOnHitch(const HandleBase& overlay, float seconds);
    // Bumps and hitch bump times: made, activated, countdown reset, queued.
    static void QueueTimed(const HandleBase& overlay, int32_t kind, float seconds);
    friend void QueueOverlayDelayedHide(const HandleBase& overlay);
    friend void QueueOverlayReload(const HandleBase& overlay);
    friend bool IsOverlayShowing(const HandleBase& overlay);

    OverlayEntry* FindEntry(const HandleBase& overlay, bool bCreate);
    void Activate(OverlayEntry& entry);
    void Queue(OverlayEntry& entry, const RenderOverlayCommand& command);
    void TakeBackFinished();
    void CountDownHides();
    int32_t Build(RenderFrame& frame, K3RenderTargetUsage& usage, float frameTime, float sinceLastFrame);
    void FreeEntry(OverlayEntry* entry);

    Symbol mFadeOwner;
    int32_t mFadeState = kFadeIdle;
    float mFadeLevel = 0.0f;
    float mFadeSpeed = 0.0f;

    LinkedList<OverlayEntry, 0> mAll;          // main thread
    LinkedList<OverlayEntry, 1> mIdle;         // main thread
    LinkedList<OverlayEntry, 1> mActivation;   // under mpActivationLock
    LinkedList<OverlayEntry, 1> mShowing;      // render thread
    LinkedList<OverlayEntry, 1> mFinished;     // under mpFinishedLock
    // The letterboxed picture as the main thread last saw it, so the render
    // thread never reads the window while the main thread resizes it.
    ViewportRect mViewportRect;                // under mpActivationLock
    ViewportExtent mWindowSize;                // under mpActivationLock

    std::unique_ptr<Win32::CriticalSection> mpActivationLock;
    std::unique_ptr<Win32::CriticalSection> mpFinishedLock;
    std::unique_ptr<Win32::CriticalSection> mpCommandLock;
};

// Main thread; each does nothing (or answers false) without a manager, and
// for an overlay whose resource cannot be loaded at once.
//
// Shows (0) or hides (2) the overlay; a hide never makes an entry. Resets
// the hide countdown.
void QueueOverlayCommand(const HandleBase& overlay, int32_t value);
// Keeps the overlay on screen at least this long; shows it for that time.
void QueueOverlayBump(const HandleBase& overlay, float seconds);
// Sets the time the overlay is bumped by whenever the render side hitches.
void QueueOverlayBumpOnHitch(const HandleBase& overlay, float seconds);
// Hides the overlay once kDelayedHideFrames more frames drew scenes (or
// keeps a longer countdown). Nothing for an overlay never shown.
void QueueOverlayDelayedHide(const HandleBase& overlay);
// The overlay's instance is made again from its resource when the render
// side hands the entry back (its resource changed).
void QueueOverlayReload(const HandleBase& overlay);
// Whether the overlay is with the render side.
bool IsOverlayShowing(const HandleBase& overlay);
