#pragma once

// The bookkeeping every mixer shares. A mixer gathers the animated values
// that drive one target, each under the playback controller that times it:
// one contribution entry per controller and value. Entries wait on the
// inactive list until the next sort, which puts every entry whose value is
// not empty and whose controller reports a contribution above the threshold
// on the active list, highest controller priority first, equal priorities
// in the order the sort met them. Sorting is lazy: adding an entry,
// removing an active one, a controller's reported contribution crossing the
// threshold and a priority change only set the needs-sort flag (0x8000) on
// the mixer and on every mixer enclosing it.
//
// The sort also keeps the lowest blocking priority (the lowest priority of
// an active entry that is additive or whose controller mixes additively,
// 9999999 when none), the mixer's own additive flag and its empty flag
// (0x1, no active entry). The typed mixers (animation/mixing) walk the
// active list; a mixer is itself an animated value, so mixers nest through
// the parent link.
//
// Entries come from the "AnimationMixerValueInfo" pool; an entry holds a
// reference to its controller, a lock on its transition map, and deletes its
// value when the value carries flag 0x4000. A transition map arriving with a
// value takes its groups' priorities from "anim_group_properties.prop".
// An entry removed while a walk is open stays readable, marked released,
// until the outermost walk closes (AnimationWalkScope). Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>

class Animation;
class AnimationMixerBase;
// The typed mixers; defined in animation/mixing (and the vertex mixers here).
template <class T>
class AnimationMixer;

// Pool blocks of the mixers and their entries.
inline constexpr uint32_t kAnimationMixerBlockSize = 96;
inline constexpr uint32_t kAnimationMixerValueInfoBlockSize = 64;

// One contribution of a mixer.
class AnimationMixerValueInfo final : public PlaybackMixListener {
public:
    AnimationMixerValueInfo* mpNext = nullptr;
    AnimationMixerBase* mpMixer = nullptr;
    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpValue = nullptr;
    HandleLockBase mhTransitionMap;              // may be empty
    const float* mpContribution = nullptr;       // read at every computation
    // Taken out of its mixer while a walk may still stand on it: walks
    // skip it until it goes (see AnimationWalkScope).
    bool mbReleased = false;

    // The contribution scale: the pointed float, 1 when none was given.
    float GetScale() const { return mpContribution ? *mpContribution : 1.0f; }

    void OnReportedContributionCrossed(PlaybackController* controller) override;
    void OnPriorityChanged(PlaybackController* controller) override;
    // Marks the mixer when the controller's additive mix crosses below or
    // back to 1 (a partial mix changes the blocking priority).
    void OnAdditiveMixChanged(PlaybackController* controller, float before, float after);

    // From the entry pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// A list of entries linked through mpNext.
struct AnimationMixerValueList {
    int32_t mCount = 0;
    AnimationMixerValueInfo* mpHead = nullptr;
    AnimationMixerValueInfo* mpTail = nullptr;

    void PushFront(AnimationMixerValueInfo* entry);
    void PushBack(AnimationMixerValueInfo* entry);
    // Links the entry in after `after` (at the head when null).
    void InsertAfter(AnimationMixerValueInfo* after, AnimationMixerValueInfo* entry);
    // Unlinks the whole list and answers its head.
    AnimationMixerValueInfo* TakeAll();
};

class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
    // Contributions whose root controller is paused are not computed.
    static constexpr uint32_t kFlagSkipPaused = 0x40000;
    static constexpr int32_t kNoBlockingPriority = 9999999;

    // Empty name, flags 0, empty lists, no parent.
    AnimationMixerBase();
    // Takes the name, the flags word, the parent link (no reference) and the
    // lowest blocking priority. The lists start empty: an entry belongs to
    // one mixer and is released with it.
    AnimationMixerBase(const AnimationMixerBase& other);
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    // Releases every entry of both lists.
    ~AnimationMixerBase() override;

    AnimationMixerBase* GetMixer() override { return this; }
    // A new entry at the head of the inactive list holding the controller,
    // the value, the transition map (may be null) and the contribution
    // scale; marks this mixer and the enclosing ones for sorting and listens
    // to the controller. An added mixer records this one as its parent. A
    // null controller or value, the mixer itself, or an exhausted entry pool
    // adds nothing.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                  const HandleBase* transitions, const float* contribution) override;
    // Releases every entry of the controller; marks for sorting when an
    // active one went. Whether any went.
    bool RemoveValues(PlaybackController* controller) override;
    // Releases every entry of the value (its animation goes).
    void RemoveValue(const AnimationValueInterfaceBase* value);
    // Releases the entries of killed controllers.
    void RemoveKilled();

    // Rebuilds the lists (see the header comment) and clears 0x8000.
    void SortValues();
    // Sorts the value when it is a mixer; a null value is ignored.
    static void SortValuesIfMixer(AnimationValueInterfaceBase* value);
    // The first entry, active list first, of the controller whose value's
    // additive flag is `bAdditive`; sorts such a value first when it needs it.
    AnimationMixerValueInfo* FindContribution(PlaybackController* controller, bool bAdditive);

    // Sets 0x8000 here and on every enclosing mixer.
    void MarkNeedsSort();

    // Lets go of a value its holder no longer keeps: a mixer forgets its
    // parent (only when that is `holder`, unless no holder is named), and a
    // value carrying 0x4000 is deleted, once no walk is open.
    static void ReleaseContributionValue(AnimationValueInterfaceBase* value, const AnimationMixerBase* holder = nullptr);

    // Writes each group priority of the transition map behind the handle
    // (0 for a group the group defaults lack). Nothing for an empty handle,
    // a map that cannot be had or a missing group set.
    static void ApplyGroupPriorities(const HandleBase& transitions);

    const AnimationMixerValueList& GetActiveList() const { return mActive; }
    const AnimationMixerValueList& GetInactiveList() const { return mInactive; }
    int32_t GetLowestBlockingPriority() const { return mLowestBlockingPriority; }
    AnimationMixerBase* GetParentMixer() const { return mpParentMixer; }
    uint32_t GetValueCount() const { return uint32_t(mActive.mCount + mInactive.mCount); }
    uint32_t GetActiveCount() const { return uint32_t(mActive.mCount); }

private:
    // Unregisters, unlinks a contained mixer and marks the entry released;
    // deleting an owned value and returning the entry to its pool wait
    // until no walk is open.
    void ReleaseEntry(AnimationMixerValueInfo* entry);
    // Releases the entries of both lists for which `gone` answers true;
    // whether an active one went, whether any went.
    template <class Gone>
    bool RemoveWhere(Gone gone, bool* bActiveGone);

    AnimationMixerValueList mActive;
    AnimationMixerValueList mInactive;
    AnimationMixerBase* mpParentMixer = nullptr;
    int32_t mLowestBlockingPriority = kNoBlockingPriority;
};

// The animation's mixer of the name for values of the value's type and
// value class; when missing, one made for the type, named so, with the
// value's kind and flags (less kFlagRuntime and kFlagNotOwned: the
// animation owns it), appended to the animation, and `bMade` set. Null
// when the type has no mixer or the animation cannot take it.
AnimationMixerBase* FindOrAddMixer(Animation& animation, Symbol name, const AnimationValueInterfaceBase& value,
                                   bool& bMade);

// The controller at the top of the parent chain (the controller itself when
// it has none); no reference is taken.
PlaybackController* GetRootControllerOf(PlaybackController* controller);
// Whether the top of the controller's chain is paused (skip-paused mixers
// leave such contributions out).
inline bool IsRootPaused(PlaybackController* controller) { return GetRootControllerOf(controller)->IsPaused(); }
// The controller's share of a contribution's weight: its own contribution
// while effectively active, else 0.
inline float GetWeightContribution(const PlaybackController& controller) {
    return controller.IsEffectivelyActive() ? controller.GetContribution() : 0.0f;
}
