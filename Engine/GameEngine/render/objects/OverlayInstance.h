#pragma once

// A playing overlay: made from a loaded K3OverlayData when its overlay is
// first shown, owned by the overlay manager's entry. Holds the overlay's
// objects (the background, then the sprites, then the texts, drawn in that
// order), binds them by name to the animations of the overlay's chore, and
// keeps the display clock: the remaining time (how long it stays on screen
// without being shown), the time it has played and whether it is shown.
//
// Created, prepared, released and destroyed on the main thread while the
// render side does not have it; advanced and drawn on the render thread
// while it does. It has no lock: the manager hands it between the two.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayObjects.h"

#include <cstddef>

class Animation;
struct OverlayFrameParams;
struct RenderPass;

class OverlayInstance {
public:
    // Objects whose final opacity is not above this are not drawn.
    static constexpr float kMinimumOpacity = 0.000001f;
    // The kind code (top byte of a value's flags) of overlay properties.
    static constexpr uint32_t kOverlayValueKind = 5;

    // Null when the overlay's data cannot be loaded. Sheets and fonts that
    // do not load leave their objects out; a background texture that does
    // not load gives no background.
    static OverlayInstance* Create(const Handle<K3OverlayData>& overlay);
    // The same overlay made again from its resource, carrying this one's
    // remaining time, elapsed time and showing flag; not prepared.
    OverlayInstance* Clone() const;
    ~OverlayInstance();
    OverlayInstance(const OverlayInstance&) = delete;
    OverlayInstance& operator=(const OverlayInstance&) = delete;

    // Locks the chore, binds the objects' animated values and prepares the
    // objects. Release undoes it; callers release before destroying.
    void Prepare();
    void Release();
    bool IsPrepared() const { return mbPrepared; }

    // The remaining time becomes at least `seconds`; an overlay that is not
    // on screen is first raised to its minimum display time.
    void Bump(float seconds);
    // Showing an overlay that is not on screen applies the minimum display
    // time; hiding leaves the remaining time to run out.
    void SetShowing(bool bShowing);
    // Off screen at once, remaining time or not.
    void HideNow();
    bool IsShowing() const { return mbShowing; }
    bool IsActive() const { return mRemainingTime > 0.0f || mbShowing; }
    // Whether it has a background, which takes the screen fade.
    bool HasBackground() const { return mbHasBackground; }
    float GetFadeTime() const { return mFadeTime; }
    float GetRemainingTime() const { return mRemainingTime; }
    float GetElapsedTime() const { return mElapsedTime; }
    const LinkedList<K3OverlayObject, 0>& GetObjects() const { return mObjects; }

    // One frame: counts the remaining time down (never below 0); while still
    // on screen, plays on by the frame time, animates every object at the
    // chore time and draws the visible ones whose final opacity is above
    // kMinimumOpacity (the background factor for the background, the
    // element factor for the rest).
    void UpdateAndDraw(RenderPass& pass, const OverlayFrameParams& frame);

    // The value of the animation for the property (0 Position, 1 ScaleX,
    // 2 ScaleY, 3 Scale, 4 Rotation, 5 Color, 6 Alpha, 7 Visible) that has
    // the property's name, value type and the overlay kind; null when none
    // or the index is out of range.
    static AnimationValueInterfaceBase* FindOverlayAnimatedValue(const Animation& animation, int32_t index);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    OverlayInstance(const Handle<K3OverlayData>& overlay, const K3OverlayData& data);

    void ApplyMinimumDisplayTime();
    void Animate(K3OverlayObject& object, float choreTime) const;

    Symbol mName;
    Handle<K3OverlayData> mhOverlay;
    HandleLock<K3OverlayData> mhLockedOverlay;   // for the instance's whole life
    LinkedList<K3OverlayObject, 0> mObjects;     // owned
    Handle<K3Texture> mhBackgroundTexture;
    Handle<Chore> mhChore;
    HandleLock<Chore> mhPreparedChore;           // while prepared
    float mMinDisplayTime = 0.0f;
    float mFadeTime = 0.0f;
    float mChoreLength = 0.0f;
    float mRemainingTime = 0.0f;
    float mElapsedTime = 0.0f;
    bool mbHasBackground = false;
    bool mbShowing = false;
    bool mbPrepared = false;
};

// The overlay manager's instances; installed at start-up, removed at
// shutdown after the overlay manager is destroyed.
void InstallOverlayInstances();
void RemoveOverlayInstances();
