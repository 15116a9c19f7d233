#pragma once

// The clock and state of anything that plays. Every controller stands in one
// process-wide list (main thread only, no lock); the list holds no
// reference: controllers are counted through Ptr and those that nothing
// references any more are destroyed by DestroyUnreferenced, not at once.
// Chores, animations and their callbacks arrive with the chores; a
// controller here is a clock with a length, a time scale, its flags, the
// fade of its contribution and the completions waiting for it to finish.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ChoreInst;
class PlaybackController;

// Something a controller keeps while it lives: a loaded resource, held by
// the layer that knows resources.
class PlaybackHold {
public:
    virtual ~PlaybackHold() = default;
    // Whether it holds what `other` holds.
    virtual bool HoldsSameAs(const PlaybackHold& other) const = 0;
};

// Told when a controller it waits on finishes (script threads wait so).
class PlaybackCompletion {
public:
    virtual void OnPlaybackFinished(PlaybackController* controller) = 0;

protected:
    ~PlaybackCompletion() = default;
};

// Told when a controller's reported contribution crosses the mixing
// threshold in either direction, or its priority changes (mixer entries
// re-sort their mixers). Registered listeners must unregister before they go.
class PlaybackMixListener {
public:
    virtual void OnReportedContributionCrossed(PlaybackController* controller) = 0;
    virtual void OnPriorityChanged(PlaybackController* controller) = 0;

protected:
    ~PlaybackMixListener() = default;
};

// Told when a controller stops or is killed (values bound to it let go).
class PlaybackStopCallback {
public:
    virtual void OnPlaybackStopped(PlaybackController* controller) = 0;

protected:
    ~PlaybackStopCallback() = default;
};

// Told when a controller's fade in or out reaches its end.
class PlaybackFadeCallback {
public:
    virtual void OnPlaybackFadeFinished(PlaybackController* controller) = 0;

protected:
    ~PlaybackFadeCallback() = default;
};

// Told when a controller's effectively-active flag flips.
class PlaybackActiveCallback {
public:
    virtual void OnPlaybackActiveChanged(PlaybackController* controller) = 0;

protected:
    ~PlaybackActiveCallback() = default;
};

class PlaybackController final : public ListNode<PlaybackController>,
                           private PlaybackStopCallback,
                           private PlaybackActiveCallback {
public:
    // Constant values of an animation applied under the controller are
    // left out.
    static constexpr uint32_t kFlagNoPose = 0x1;
    // Set on the controllers of look-at axis chores.
    static constexpr uint32_t kFlagLookAtAxis = 0x2;
    static constexpr uint32_t kFlagPlaying = 0x10;
    // Set by Pause, cleared by Play; a paused controller still contributes.
    static constexpr uint32_t kFlagPaused = 0x20;
    static constexpr uint32_t kFlagLooping = 0x40;
    static constexpr uint32_t kFlagFinished = 0x1000;
    // Started and not stopped, and so is every controller above it.
    static constexpr uint32_t kFlagEffectivelyActive = 0x1000000;
    // Set by the skeleton mixer around a contribution's compute while the
    // contribution can still show.
    static constexpr uint32_t kFlagOutputVisible = 0x4000000;
    // Skeleton values under the controller play their mirror image.
    static constexpr uint32_t kFlagMirrored = 0x8000000;
    // An "absoluteNode" value under the controller contributes its rate of
    // change rather than its value.
    static constexpr uint32_t kFlagAbsoluteNodeDelta = 0x10000000;
    static constexpr uint32_t kFlagStopped = 0x20000000;
    // Set by Kill: whatever the controller drives lets go of it.
    static constexpr uint32_t kFlagKilled = 0x40000000;
    // Set on the root controllers when their time jumps: the game resumes
    // from a pause, a text skips to the end of its page.
    static constexpr uint32_t kFlagResumeMark = 1u << 20;
    // Set on a text's own controller when the text skips to a page end.
    static constexpr uint32_t kFlagTextPageSkip = 1u << 25;

    // A reported contribution counts for mixing above this.
    static constexpr float kContributionThreshold = 0.00001f;

    // Fade curves: the contribution follows the elapsed fraction x of the
    // fade, or 3/2 x^2 - x^3 + x/2 of it (slow at the ends, fast between).
    static constexpr int32_t kFadeLinear = 0;
    static constexpr int32_t kFadeEased = 1;

    // A new stopped controller at time 0, listed; null when the pool is exhausted.
    static Ptr<PlaybackController> Create();

    // Advances every playing controller by the frame time times its time scale.
    static void UpdateAll(float frameTime, float rawFrameTime);
    // Stops every controller, marks each finished, then updates all with no time.
    static void StopAll();
    // Destroys the controllers that no Ptr references, including those whose
    // last reference was held by a controller destroyed in the same call.
    static void DestroyUnreferenced();
    static void SetResumeMarkOnAll();
    static uint32_t GetCount();

    void Play();
    void Pause();
    void Stop();
    // Stops for good: finished and killed; animation managers drop what
    // they apply under it at their next update.
    void Kill();
    // Wraps into the length while looping; clamps to it otherwise.
    void SetTime(float time);
    // SetTime of that fraction of the length.
    void SetTimePercent(float fraction) { SetTime(mLength * fraction); }
    // 0: no end.
    void SetLength(float length) { mLength = length; }
    void SetTimeScale(float scale) { mTimeScale = scale; }
    void SetLooping(bool bLooping);
    void SetName(const String& name) { mName = name; }
    // Higher priorities win where controllers drive the same value; the
    // mix listeners are told of any change.
    void SetPriority(int32_t priority);
    // The weight of what it drives, 0 to 1.
    void SetContribution(float contribution);
    // How much of lower priorities its values let through: 1 (the default)
    // mixes over them as usual, below 1 leaves that share showing.
    void SetAdditiveMix(float additiveMix) { mAdditiveMix = additiveMix; }
    // The controller this one plays under (null: it is a root).
    void SetParent(PlaybackController* parent);

    // Fades advance with UpdateAll's frame time (not while paused); a new
    // fade replaces a running one, and a stop ends it untold.
    // Ramps the contribution from 0 up to the level it had (a running
    // fade's full level), playing the controller when it is not; no time
    // reaches the level at once.
    void FadeIn(float seconds, int32_t curve);
    // Ramps the contribution from where it is down to 0, then the
    // controller ends: stopped and finished. No time, or no contribution,
    // ends it at once. The fade callbacks are told before the end.
    void FadeOut(float seconds, int32_t curve);
    bool IsFading() const;

    PlaybackController* GetParent() const { return mpParent; }
    // The top-most controller above this one, or this one; the result holds
    // the only reference taken.
    Ptr<PlaybackController> GetRootController();
    uint32_t GetFlags() const { return mFlags; }
    // Marks the controller for whatever it drives (a text's page advance).
    void AddFlags(uint32_t flags) { mFlags |= flags; }
    void SetMirrored(bool bMirrored) { SetFlag(kFlagMirrored, bMirrored); }
    bool IsMirrored() const { return (mFlags & kFlagMirrored) != 0; }
    void SetNoPose(bool bNoPose) { SetFlag(kFlagNoPose, bNoPose); }
    void SetAbsoluteNodeDelta(bool bDelta) { SetFlag(kFlagAbsoluteNodeDelta, bDelta); }
    // The skeleton mixer sets and restores it around a contribution.
    void SetOutputVisible(bool bVisible) { SetFlag(kFlagOutputVisible, bVisible); }
    bool IsNoPose() const { return (mFlags & kFlagNoPose) != 0; }
    // What the values playing under the controller keep per controller
    // (decoding contexts); deleted with the controller.
    ObjOwner& GetObjData() { return mObjData; }
    // A chore instance playing on the controller, appended to its object
    // data under the name; the controller deletes it when it goes. Templates,
    // so that this layer needs only the instance's declaration.
    template <class Inst = ChoreInst>
    Inst* AttachChoreInst(Inst* inst, Symbol name = Symbol()) {
        mObjData.AddObjData(inst, name, GetMetaClassDescription<Inst>());
        return inst;
    }
    // The first chore instance attached under the name, or null.
    template <class Inst = ChoreInst>
    Inst* FindChoreInst(Symbol name = Symbol()) const {
        return mObjData.GetObjData<Inst>(name);
    }
    bool IsPlaying() const { return (mFlags & kFlagPlaying) != 0; }
    float GetTime() const { return mTime; }
    float GetLength() const { return mLength; }
    const String& GetName() const { return mName; }
    int32_t GetPriority() const { return mPriority; }
    float GetContribution() const { return mContribution; }
    float GetAdditiveMix() const { return mAdditiveMix; }
    bool IsPaused() const { return (mFlags & kFlagPaused) != 0; }
    bool IsEffectivelyActive() const { return (mFlags & kFlagEffectivelyActive) != 0; }
    // The contribution times those of the controllers above while
    // effectively active, else 0; kept current by every change of state and
    // by each update.
    float GetReportedContribution() const { return mReportedContribution; }
    // The time its values are evaluated at.
    float GetSynchronisedTime() const { return mTime; }
    bool IsKilled() const { return (mFlags & kFlagKilled) != 0; }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Keeps the hold until the controller is destroyed; a hold of what it
    // holds already is dropped at once.
    void HoldResource(std::unique_ptr<PlaybackHold> hold);

    // A completion is told once, when the controller finishes; it stays
    // registered until removed. Adding one twice registers it once.
    void AddCompletion(PlaybackCompletion* completion);
    void RemoveCompletion(PlaybackCompletion* completion);
    // A stop callback is told each time the controller stops (killing stops
    // it too). Adding one twice registers it once; one may remove itself
    // while it is told.
    void AddStopCallback(PlaybackStopCallback* callback);
    // Mix listeners (mixer entries); adding one twice registers it once.
    void AddMixListener(PlaybackMixListener* listener);
    void RemoveMixListener(PlaybackMixListener* listener);
    void RemoveStopCallback(PlaybackStopCallback* callback);
    // Told when a fade reaches its end; adding one twice registers it
    // once; one may remove itself (or others) while it is told.
    void AddFadeCallback(PlaybackFadeCallback* callback);
    void RemoveFadeCallback(PlaybackFadeCallback* callback);
    // Told each time the effectively-active flag flips; adding one twice
    // registers it once; one may remove itself while it is told.
    void AddActiveCallback(PlaybackActiveCallback* callback);
    void RemoveActiveCallback(PlaybackActiveCallback* callback);

    // Puts OnParentStopped and OnParentActiveChanged on the parent's stop and
    // active-changed lists: the controller stops with its parent and takes
    // its active state. They leave that parent when the controller is
    // destroyed or given another parent. Nothing without a parent.
    void FollowParent();
    // The followed controller stopped: this one stops and finishes, once.
    void OnParentStopped(PlaybackController* parent);
    // This controller's own state becomes the parent's: playing while the
    // parent is effectively active, stopped (its stop callbacks not told)
    // otherwise.
    void OnParentActiveChanged(PlaybackController* parent);

    // Blocks of the "PlaybackController" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    friend void PtrModifyRefCount(PlaybackController* controller, int32_t delta) {
        controller->mRefCount.Adjust(delta);
    }

private:
    struct Extras;

    PlaybackController();
    ~PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    void Advance(float seconds);
    // Moves a running fade on; at its end tells the fade callbacks and, for
    // a fade out, ends the controller.
    void AdvanceFade(float seconds);
    void FinishFade();
    Extras& GetExtras();
    void SetFlag(uint32_t flag, bool bOn) { mFlags = bOn ? mFlags | flag : mFlags & ~flag; }
    void NotifyFinished();
    void NotifyStopped();
    void OnPlaybackStopped(PlaybackController* controller) override { OnParentStopped(controller); }
    void OnPlaybackActiveChanged(PlaybackController* controller) override { OnParentActiveChanged(controller); }
    // Takes the parent handlers off the followed controller's lists.
    void StopFollowing();
    // Recomputes the active flag and the reported contribution, telling the
    // mix listeners when it crossed the threshold.
    void RefreshReported();

    RefCount mRefCount;
    uint32_t mFlags = kFlagStopped;
    float mTime = 0.0f;
    float mLength = 0.0f;
    float mTimeScale = 1.0f;
    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    float mReportedContribution = 0.0f;
    int32_t mPriority = 0;
    String mName;
    ObjOwner mObjData;
    Ptr<PlaybackController> mpParent;
    std::vector<PlaybackCompletion*> mCompletions;
    std::vector<PlaybackStopCallback*> mStopCallbacks;
    std::vector<PlaybackActiveCallback*> mActiveCallbacks;
    // The controller whose lists hold this one's parent handlers.
    Ptr<PlaybackController> mpFollowed;
    std::vector<PlaybackMixListener*> mMixListeners;
    // The fade and the held resources, made on first use: the pool's
    // blocks have no room for them.
    std::unique_ptr<Extras> mpExtras;
};
ENGINE_CLASS_TYPE_NAME(PlaybackController);

// A script object bound to a controller holds one reference to it, so the
// controller outlives the script's table. Controllers are made only by Create.
template <>
struct MetaClassBuilder<PlaybackController> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
