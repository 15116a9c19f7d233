#pragma once

// The idles of one idle slot of an agent. Each idle is a chore playing in a
// loop on a controller of its own; a new idle fades in (or cuts in) over
// the ones before it, which are killed once it is fully in, and a stop
// fades the playing ones out (or cuts them off). While idles fade in, each
// new one plays at a higher priority than the last; the one fully in drops
// to the slot's base priority.
//
// The controllers: the current one (fully in, may be null), the incoming
// ones (fading in; only the newest finishes into the slot) and the
// outgoing ones (fading out, each leaving the list when its fade ends).
// Transition times and styles come from the instance's own settings where
// set, else from the slot's defaults in the preferences, else from the
// built-in defaults; the instance's own settings stay unset.
//
// Counted (Ptr); the instance takes its fade callbacks off every controller
// it lets go of, and ends them all when it dies. Main thread only.

#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <vector>

class Chore;
template <class T>
class Handle;

class IdleInstance {
public:
    // Transition styles.
    static constexpr int32_t kStyleDefault = 1;
    static constexpr int32_t kStyleCut = 2;
    static constexpr int32_t kStyleLinear = 3;
    static constexpr int32_t kStyleEased = 4;
    // A time that takes the default.
    static constexpr float kDefaultTime = -1.0f;

    explicit IdleInstance(int32_t slot);
    ~IdleInstance();
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;

    // Plays the chore as the slot's idle over the time (-1: the slot's in
    // time when nothing plays, else its transition time) in the style (1:
    // likewise its in or transition style). No time cuts, whatever the
    // style. A chore that does not load, or no controller to play it on,
    // makes it a Stop with the same style and time.
    void Play(const Handle<Chore>* chore, int32_t style, float time);
    // Ends the playing idles over the time (-1: the out time) in the style
    // (1: the out style; a cut takes no time). No time kills the current
    // and incoming idles at once; idles already fading out finish their fade.
    void Stop(int32_t style, float time);
    // Kills every idle of the slot at once.
    void StopAllNow();

    // The fade of an incoming controller ended (or a cut played): the
    // controller becomes current and every other current or incoming one
    // is killed.
    void OnFadeInFinished(PlaybackController* controller);
    // The fade of an outgoing controller ended: it leaves the list.
    void OnFadeOutFinished(PlaybackController* controller);

    // Something plays: a current, incoming or outgoing idle.
    bool IsActive() const;
    int32_t GetSlot() const { return mSlot; }
    PlaybackController* GetCurrentController() const { return mpCurrentController.Get(); }
    const std::vector<Ptr<PlaybackController>>& GetIncomingControllers() const { return mIncomingControllers; }
    const std::vector<Ptr<PlaybackController>>& GetOutgoingControllers() const { return mOutgoingControllers; }

    float GetTransitionInTime() const;
    float GetTransitionTime() const;
    float GetTransitionOutTime() const;
    int32_t GetTransitionInStyle() const;
    int32_t GetTransitionStyle() const;
    int32_t GetTransitionOutStyle() const;
    int32_t GetBasePriority() const;
    // The slot's defaults in the preferences; null for slots without.
    const IdleSlotDefaults* GetSlotDefaults() const;

    friend void PtrModifyRefCount(IdleInstance* instance, int32_t delta) {
        AdjustRefCountDestroyAtZero(instance, instance->mRefCount, delta);
    }

private:
    // Binds a fade callback of a controller to one of the instance's
    // handlers.
    class FadeHandler final : public PlaybackFadeCallback {
    public:
        FadeHandler(IdleInstance& owner, void (IdleInstance::*handler)(PlaybackController*))
            : mOwner(owner), mHandler(handler) {}
        void OnPlaybackFadeFinished(PlaybackController* controller) override { (mOwner.*mHandler)(controller); }

    private:
        IdleInstance& mOwner;
        void (IdleInstance::*mHandler)(PlaybackController*);
    };

    IdleSlotDefaults Resolved() const;
    // A new controller with the chore instanced on it at the next priority
    // (which grows by 1); null when the pool or the heap has none.
    Ptr<PlaybackController> StartController(const Handle<Chore>& chore);
    // Takes the instance's fade callbacks off the controller.
    void Release(PlaybackController& controller);
    // Released, stopped and killed.
    void EndNow(PlaybackController& controller);

    RefCount mRefCount;
    // Every value at its unset marker.
    IdleSlotDefaults mOverrides;
    Ptr<PlaybackController> mpCurrentController;
    std::vector<Ptr<PlaybackController>> mIncomingControllers;
    std::vector<Ptr<PlaybackController>> mOutgoingControllers;
    int32_t mNextPriority = 0;
    int32_t mSlot;
    FadeHandler mFadeInHandler{*this, &IdleInstance::OnFadeInFinished};
    FadeHandler mFadeOutHandler{*this, &IdleInstance::OnFadeOutFinished};
};
