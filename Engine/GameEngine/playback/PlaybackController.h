#pragma once

// The clock, weight and run state of anything that plays. Every controller
// stands in one process-wide list in order of creation (main thread only,
// no lock); the list holds no reference: controllers are counted through
// Ptr, and only the frame's pass (UpdateAll, DestroyUnreferenced) destroys
// those that nothing references any more, never the last Ptr going.
// Controllers with work for the pass (playing, skipping or ending) also
// stand in an array in the same order, so that a frame visits only them
// unless a controller was made or lost its last reference. An entry of a
// controller with nothing but its clock to move keeps the clock's inputs
// itself: the pass steps such entries in a tight loop and writes the time
// back. Every change to those inputs through the controller's functions
// drops the copy; a controller a script has reached (its members can be
// written in place) always steps from its own fields.
// A hierarchy passes contribution, sound volume and activity from the root
// down; a child may take its clock from its parent.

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

class Scene;
class WeakPointerID;

// How a controller learns the time scale of the scene it plays in; the
// scene layer installs it. Without it a controller holds no scene, and for
// a scene that is gone the scale is 1.
class PlaybackSceneClock {
public:
    static constexpr const char* kServiceName = "PlaybackSceneClock";
    // 1 when the scene no longer exists.
    virtual float GetSceneTimeScale(const Scene* scene) const = 0;
    // What a controller follows to learn that its scene was destroyed, so
    // that a later scene at the same address is not taken for it.
    virtual WeakPointerID* GetSceneLife(const Scene* scene) const = 0;

protected:
    ~PlaybackSceneClock() = default;
};

struct PlaybackControllerExtras;
// A place in the array of controllers with work for the frame's pass.
struct PlaybackBusyEntry;

// What a plain step of the frame's pass reads and writes, together at the
// start of the controller's block (one cache line).
struct PlaybackClockFields {
    RefCount mRefCount;
    uint32_t mFlags = 0;
    float mSyncTime = 0.0f;
    float mTime = 0.0f;
    float mLength = 0.0f;
    float mTimeScale = 1.0f;
    Ptr<PlaybackController> mpParent;
    // The child chain, newest first; children unlink themselves when they
    // go, so the parent holds no reference on them.
    PlaybackController* mpFirstChild = nullptr;
    // The fade, the scene, the end, active and fade callbacks and the held
    // resources, made on first use: the pool's blocks have no room for them.
    std::unique_ptr<PlaybackControllerExtras> mpExtras;
    // Its busy entry keeps the inputs of its clock.
    bool mbPlainEntry = false;
    // A script object was made for it once.
    bool mbScriptReached = false;
};

class PlaybackController final : private PlaybackStopCallback,
                           private PlaybackClockFields,
                           public ListNode<PlaybackController>,
                           private PlaybackActiveCallback {
public:
    // Constant values of an animation applied under the controller are
    // left out (look-at values set it).
    static constexpr uint32_t kFlagNoPose = 0x1;
    // Held: does not advance. Synced to its parent, its time is the time
    // the parent pushes down.
    static constexpr uint32_t kFlagHeld = 0x2;
    // Set by Play and Pause: the next pass with time clears it instead of
    // advancing.
    static constexpr uint32_t kFlagSkipNextStep = 0x4;
    // Ran past an end of its timeline, or a fade out completed: the next
    // pass with time ends it.
    static constexpr uint32_t kFlagEndReached = 0x8;
    // Its own wish to play; only controllers with it advance.
    static constexpr uint32_t kFlagPlaying = 0x10;
    static constexpr uint32_t kFlagPaused = 0x20;
    static constexpr uint32_t kFlagLooping = 0x40;
    // Its clock is its parent's.
    static constexpr uint32_t kFlagTimeSynced = 0x80;
    static constexpr uint32_t kFlagFadingIn = 0x100;
    // The fade ends the controller.
    static constexpr uint32_t kFlagFadingOut = 0x200;
    static constexpr uint32_t kFlagFadeRunning = 0x400;
    static constexpr uint32_t kFlagHasScriptObject = 0x800;
    static constexpr uint32_t kFlagFinished = 0x1000;
    static constexpr uint32_t kFlagVoice = 0x2000;
    // Steps with the raw frame time and keeps its time at 0.
    static constexpr uint32_t kFlagTimeSyncDisabled = 0x8000;
    static constexpr uint32_t kFlagMusic = 0x10000;
    // Reaching the end of a timeline that does not loop pauses it.
    static constexpr uint32_t kFlagEndPause = 0x20000;
    // Survives the release of its script object.
    static constexpr uint32_t kFlagDrift = 0x40000;
    static constexpr uint32_t kFlagAmbient = 0x80000;
    // Its time was set outright (a text skips to its page end, the game
    // resumes): sound follows at once.
    static constexpr uint32_t kFlagResumeMark = 0x100000;
    static constexpr uint32_t kFlagContributionSuppressed = 0x200000;
    // Made by the engine to time a text line (exchange and timed-text
    // chores).
    static constexpr uint32_t kFlagGeneratedText = 0x400000;
    static constexpr uint32_t kFlagPauseWhenFaded = 0x800000;
    // The activity its root applied down the hierarchy.
    static constexpr uint32_t kFlagEffectivelyActive = 0x1000000;
    // Set on a text's own controller when the text skips to a page end.
    static constexpr uint32_t kFlagTextPageSkip = 0x2000000;
    // Set by the skeleton mixer around a contribution's compute while the
    // contribution can still show.
    static constexpr uint32_t kFlagOutputVisible = 0x4000000;
    // Skeleton values under the controller play their mirror image.
    static constexpr uint32_t kFlagMirrored = 0x8000000;
    // An "absoluteNode" value under the controller contributes its rate of
    // change rather than its value.
    static constexpr uint32_t kFlagAbsoluteNodeDelta = 0x10000000;

    // A reported contribution counts for mixing above this.
    static constexpr float kContributionThreshold = 0.00001f;

    // Fade curves: the contribution moves by the same amount each step, or
    // follows 3/2 x^2 - x^3 + x/2 of the elapsed fraction x (slow at the
    // ends, fast between). Any other curve drives it to 0.
    static constexpr int32_t kFadeLinear = 0;
    static constexpr int32_t kFadeEased = 1;

    // A new inactive controller at time 0, listed; null when the pool is
    // exhausted.
    static Ptr<PlaybackController> Create();

    // The frame's pass: advances every controller, ends those that reached
    // their end in the previous frame, and frees those that nothing
    // references. A pass called from inside a pass (a callback, a
    // destructor) only asks the running one to scan again for the
    // unreferenced.
    static void UpdateAll(float frameTime, float rawFrameTime);
    // Stops every controller, marks each finished, then frees the
    // unreferenced.
    static void StopAll();
    // Kill on every controller in list order, then DestroyUnreferenced.
    static void KillAll();
    // The pass with no time: frees the unreferenced, including those whose
    // last reference a freed controller held.
    static void DestroyUnreferenced();
    static void SetResumeMarkOnAll();
    static uint32_t GetCount();
    // The youngest listed controller of that name, or null.
    static PlaybackController* FindByName(Symbol name);

    // Activates it (when not effectively active), clears paused; skips the
    // next pass.
    void Play();
    // Activates it (when not effectively active), pauses; skips the next pass.
    void Pause();
    // Clears paused and the skip; deactivates it when effectively active.
    // The stopped callbacks are not told.
    void Stop();
    // Deactivates it, tells the stopped callbacks, marks it finished.
    void StopAndFinish();
    // Tells the end callbacks, then StopAndFinish.
    void Kill();
    // Sets or clears the own wish to play; a root applies it to its
    // subtree. The active callbacks are told in every case.
    void SetActive(bool bActive);
    void SetActiveIfChanged(bool bActive);
    // A length of 0 takes the time as length; looping wraps into the
    // length, otherwise a time past the end clamps to it and a negative
    // one wraps from the end. A time that is not finite or 1e30 or more
    // becomes 0.
    void SetTime(float time);
    // SetTime of that fraction of the length.
    void SetTimePercent(float fraction) { SetTime(mLength * fraction); }
    void SetLength(float length) {
        mLength = length;
        DropPlainEntry();
    }
    void SetTimeScale(float scale) {
        mTimeScale = scale;
        DropPlainEntry();
    }
    void SetLooping(bool bLooping) { SetFlag(kFlagLooping, bLooping); }
    void SetEndPause(bool bEndPause) { SetFlag(kFlagEndPause, bEndPause); }
    void SetTimeSyncDisabled(bool bDisabled) { SetFlag(kFlagTimeSyncDisabled, bDisabled); }
    // Owners name it after what plays on it (the animation, the chore).
    void SetName(Symbol name) { mName = name; }
    // Higher priorities win where controllers drive the same value; the
    // mix listeners are told of any change.
    void SetPriority(int32_t priority);
    // The own weight of what it drives; its effective weight is it times
    // the parent's.
    void SetContribution(float contribution);
    // Holds the effective contribution at 0 while on.
    void SetContributionSuppressed(bool bSuppressed);
    void SetSoundVolume(float volume);
    // How much of lower priorities its values let through: 1 (the default)
    // mixes over them as usual, below 1 leaves that share showing.
    void SetAdditiveMix(float additiveMix) { mAdditiveMix = additiveMix; }
    // Becomes the parent's newest child and takes its contribution, volume
    // and activity; null detaches. A parent stopping for good detaches its
    // children.
    void SetParent(PlaybackController* parent);
    // Takes the parent's clock from now on (a held controller its time too).
    void SyncToParent();
    // The scene whose time scale drives the hierarchy (kept on the root).
    void SetScene(const Scene* scene);
    const Scene* GetScene();
    // The own time scale times that of the controller's own scene.
    float GetEffectiveTimeScale() const;
    // The time scale of the scene kept on the root; 1 without one.
    float GetSceneTimeScale();
    // Whether the root of the hierarchy (this one when it has no parent)
    // is paused.
    bool IsRootPaused();

    // Fades move the contribution and progress only while the controller
    // advances. FadeIn ramps from 0 to the effective contribution and
    // plays the controller; FadeOut ramps to 0 and then ends the
    // controller (no time, or no contribution, stops and finishes it at
    // once); FadeTo ramps between two weights, pausing at the end when
    // asked.
    void FadeIn(float seconds, int32_t curve);
    void FadeOut(float seconds, int32_t curve);
    void FadeTo(float seconds, float from, float to, bool bPauseWhenDone, int32_t curve);
    // Fades the outgoing controller out and the incoming one to the target
    // (-1: the outgoing one's effective contribution); either may be null.
    static void CrossFade(PlaybackController* outgoing, PlaybackController* incoming, float seconds, float target,
                          int32_t option);
    bool IsFading() const { return (mFlags & kFlagFadeRunning) != 0; }
    // One step of a running fade at the controller time.
    void UpdateFade(float time, float step);
    // One time step of this controller alone.
    void Advance(float step, float rawStep);

    PlaybackController* GetParent() const { return mpParent; }
    PlaybackController* GetFirstChild() const { return mpFirstChild; }
    PlaybackController* GetNextSibling() const { return mpNextSibling; }
    // The top-most controller above this one, or this one; the result holds
    // the only reference taken.
    Ptr<PlaybackController> GetRootController();
    uint32_t GetFlags() const { return mFlags; }
    // Sets or clears bits the owners and scripts keep on the controller.
    void AddFlags(uint32_t flags) {
        mFlags |= flags;
        if (flags & kPlainInputs)
            DropPlainEntry();
        if (flags & kPassWork)
            Enlist();
    }
    void SetFlag(uint32_t flag, bool bOn) {
        mFlags = bOn ? mFlags | flag : mFlags & ~flag;
        if (flag & kPlainInputs)
            DropPlainEntry();
        if (bOn && (flag & kPassWork))
            Enlist();
    }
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
    // Its own wish to play.
    bool IsPlaying() const { return (mFlags & kFlagPlaying) != 0; }
    // Effectively active, or about to skip its first pass.
    bool IsRunning() const { return (mFlags & (kFlagEffectivelyActive | kFlagSkipNextStep)) != 0; }
    float GetTime() const { return mTime; }
    float GetLength() const { return mLength; }
    float GetTimeScale() const { return mTimeScale; }
    int32_t GetLoops() const { return mLoops; }
    Symbol GetName() const { return mName; }
    int32_t GetPriority() const { return mPriority; }
    float GetContribution() const { return mContribution; }
    float GetEffectiveContribution() const { return mEffectiveContribution; }
    float GetSoundVolume() const { return mSoundVolume; }
    float GetEffectiveSoundVolume() const { return mEffectiveSoundVolume; }
    float GetAdditiveMix() const { return mAdditiveMix; }
    bool IsPaused() const { return (mFlags & kFlagPaused) != 0; }
    bool IsEffectivelyActive() const { return (mFlags & kFlagEffectivelyActive) != 0; }
    // The effective contribution while effectively active, else 0.
    float GetReportedContribution() const { return mReportedContribution; }
    // The clock its values are evaluated at: its time, or for a child
    // synced to its parent the time the parent last pushed down.
    float GetSynchronisedTime() const { return mSyncTime; }
    // Stopped for good: finished without a wish to play (values under it
    // let go).
    bool IsKilled() const { return (mFlags & (kFlagFinished | kFlagPlaying)) == kFlagFinished; }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Keeps the hold until the controller is destroyed; a hold of what it
    // holds already is dropped at once.
    void HoldResource(std::unique_ptr<PlaybackHold> hold);

    // End callbacks: told when the controller ends (its end reached, or
    // Kill); they stay registered until removed. Adding one twice
    // registers it once. Every list is told in the order added, and a
    // callback may remove itself or others while it is told.
    void AddCompletion(PlaybackCompletion* completion);
    void RemoveCompletion(PlaybackCompletion* completion);
    // Stopped callbacks: told when the controller stops for good.
    void AddStopCallback(PlaybackStopCallback* callback);
    void RemoveStopCallback(PlaybackStopCallback* callback);
    // Mix listeners (mixer entries); adding one twice registers it once.
    void AddMixListener(PlaybackMixListener* listener);
    void RemoveMixListener(PlaybackMixListener* listener);
    // Fade-done callbacks: told when a fade completes.
    void AddFadeCallback(PlaybackFadeCallback* callback);
    void RemoveFadeCallback(PlaybackFadeCallback* callback);
    // Active callbacks: told after every change request of the activity.
    void AddActiveCallback(PlaybackActiveCallback* callback);
    void RemoveActiveCallback(PlaybackActiveCallback* callback);

    // Links the controller to its parent: it stops and finishes when the
    // parent stops for good (once), and follows the parent's activity. The
    // links leave the parent when the controller is destroyed or given
    // another parent. Nothing without a parent.
    void FollowParent();
    // The linked controller stopped for good: this one stops and finishes.
    void OnParentStopped(PlaybackController* parent);
    // This controller's activity becomes the linked one's.
    void OnParentActiveChanged(PlaybackController* parent);

    // A script object took the controller / let go of it. Letting go stops
    // and finishes a controller left playing, paused or looping, unless it
    // is finished, fading out or drifts.
    void OnScriptLock() {
        mFlags |= kFlagHasScriptObject;
        mbScriptReached = true;
        DropPlainEntry();
    }
    void OnScriptRelease();

    // Blocks of the "PlaybackController" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    friend struct PlaybackControllerDescription;
    friend void PtrModifyRefCount(PlaybackController* controller, int32_t delta) {
        if (controller->mRefCount.Adjust(delta) + delta == 0)
            NoteUnreferenced();
    }

private:
    using Extras = PlaybackControllerExtras;

    // The bits that give a controller work in the frame's pass.
    static constexpr uint32_t kPassWork = kFlagSkipNextStep | kFlagEndReached | kFlagPlaying;
    // The bits a plain step reads: of them, only playing is set.
    static constexpr uint32_t kPlainClock = kFlagHeld | kFlagSkipNextStep | kFlagEndReached | kFlagPlaying |
                                            kFlagPaused | kFlagTimeSynced | kFlagFadeRunning |
                                            kFlagTimeSyncDisabled;
    // The bits a busy entry keeps a copy of.
    static constexpr uint32_t kPlainInputs = kPlainClock | kFlagLooping;
    using BusyEntry = PlaybackBusyEntry;

    // Joins the controllers with work for the pass (in order of creation);
    // nothing when it stands there already.
    void Enlist();
    // A controller was made or lost its last reference: the next pass walks
    // them all. Any thread.
    static void NoteUnreferenced();
    // The first pass's step of one controller.
    void Step(float frameTime, float rawFrameTime);
    // The step of a playing root with nothing but its clock to move; false,
    // changing nothing, for any other.
    bool StepPlain(float frameTime);
    // Drops the places of controllers freed or left without work.
    static void SweepBusy();
    // Steps the entries from `first` on that keep their clock's inputs and
    // land inside their timeline (a looping one lapping once at most); the
    // index of the first entry not stepped.
    static size_t StepPlainEntries(BusyEntry* entries, size_t first, size_t end, float frameTime);
    // Gives the entry a copy of the clock's inputs when a plain step is all
    // the controller can take, else no copy.
    void PlanEntry(BusyEntry& entry);
    // The entry's copy is out of date: the controller steps from its fields.
    void DropPlainEntry() {
        if (mbPlainEntry)
            ForgetPlainEntry();
    }
    void ForgetPlainEntry();

    PlaybackController();
    ~PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // Runs the end of a controller whose end was reached.
    void EndReached();
    void ApplyActive(bool bActive, bool bUnconditional);
    void SetEffectiveContribution(float effective, bool bReport);
    void SetEffectiveSoundVolume(float effective);
    void ReportContribution(float reported);
    void PropagateSyncTime(float time);
    void DetachFromParent();
    void StartFade(float seconds, float from, float to, int32_t curve);
    void CompleteFade();
    Extras& GetExtras();
    void NotifyFinished();
    void NotifyStopped();
    void OnPlaybackStopped(PlaybackController* controller) override;
    void OnPlaybackActiveChanged(PlaybackController* controller) override { OnParentActiveChanged(controller); }
    // Takes the links off the followed controller's lists.
    void StopFollowing();

    // Order of creation, for the controllers with work.
    uint64_t mSerial = 0;
    bool mbHasWork = false;
    float mContribution = 1.0f;
    float mEffectiveContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    float mReportedContribution = 0.0f;
    float mSoundVolume = 1.0f;
    float mEffectiveSoundVolume = 1.0f;
    int32_t mLoops = 0;
    int32_t mPriority = 0;
    Symbol mName;
    ObjOwner mObjData;
    PlaybackController* mpNextSibling = nullptr;
    std::vector<PlaybackStopCallback*> mStopCallbacks;
    // The controller whose lists hold this one's links.
    Ptr<PlaybackController> mpFollowed;
    std::vector<PlaybackMixListener*> mMixListeners;
};
ENGINE_CLASS_TYPE_NAME(PlaybackController);

// A script object bound to a controller holds one reference to it, so the
// controller outlives the script's table. Its members are the name, the
// clock, the weights, the flags, the loops and the priority; its object
// name is "Controller".
template <>
struct MetaClassBuilder<PlaybackController> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
