#pragma once

// A mixer gathers the animated values that drive one target (a texture
// channel, say), each under the playback controller that times it, and
// evaluates them together into one result: value, additive part and weight.
// A mixer is itself an animated value: GetMixer answers it, and its
// ComputeValue writes its mix into a ComputedValue<T> record, so a mixer can
// contribute to another. Mixers of float, bool and text (String) values
// exist; meta operation 7 of those types makes one (installed with the
// value operations at start-up).
//
// Contributions arrive on the inactive list and mark the mixer for sorting
// (0x8000); the sort puts every contribution whose value is not itself an
// inactive mixer on the active list, in the order they came, and marks the
// mixer inactive (0x1) while it has none. A float mix starts at the first
// contributing value and blends each later one over it by its
// contribution; additive parts add up weighed by theirs; the weight is the
// combined coverage 1 - (1 - c1)(1 - c2)... A bool or a text has no blend:
// the value with the largest contribution wins (a later one on a tie) and
// that contribution is the weight. Stopped controllers and controllers
// without contribution add nothing; killed ones are dropped with their
// values when the mixer is prepared.
//
// Mixers are counted (Ptr) and destroyed with their last reference. The
// values are not owned: the animations that own them outlive their
// application, as with the animation manager. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>
#include <vector>

class AnimationManager;
class PlaybackController;

// One contribution of a mixer: the value, the controller that times it, and
// the weight it counts with (1 when none is given; the weight lives with
// whoever added the value).
struct AnimationMixerValueInfo {
    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpValue = nullptr;
    const float* mpWeight = nullptr;
    uint32_t mSequence = 0;   // arrival order
};

class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
    AnimationMixerBase();
    ~AnimationMixerBase() override;

    AnimationMixerBase* GetMixer() override { return this; }
    // Records the contribution on the inactive list and marks the mixer for
    // sorting; a value of another type, or a null value or controller, is
    // ignored. An added mixer records this one as its parent.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value, const HandleBase* source,
                  const float* weight) override;
    // Drops the controller's contributions; whether any went.
    bool RemoveValues(PlaybackController* controller) override;
    // Drops every contribution of the value (its animation goes).
    void RemoveValue(const AnimationValueInterfaceBase* value);
    // Drops the values of killed controllers.
    void Prepare(AnimationManager* manager);

    // Sorts the value when it is a mixer: clears 0x8000, rebuilds the lists
    // and sets or clears its inactive bit.
    static void SortValuesIfMixer(AnimationValueInterfaceBase* value);

    uint32_t GetValueCount() const { return uint32_t(mActive.size() + mInactive.size()); }
    uint32_t GetActiveCount() const { return uint32_t(mActive.size()); }
    AnimationMixerBase* GetParent() const { return mpParent; }

    friend void PtrModifyRefCount(AnimationMixerBase* mixer, int32_t delta) {
        AdjustRefCountDestroyAtZero(mixer, mixer->mRefCount, delta);
    }

protected:
    // The active contributions in arrival order; sort first when needed.
    const std::vector<AnimationMixerValueInfo>& GetActiveValues() const { return mActive; }

    // Calls visit(record, contribution) for every active contribution that
    // counts, in arrival order; sorts first when needed.
    template <class T, class Visit>
    void ForEachContribution(Visit visit);

private:
    void SortValues();

    std::vector<AnimationMixerValueInfo> mActive;
    std::vector<AnimationMixerValueInfo> mInactive;
    AnimationMixerBase* mpParent = nullptr;
    uint32_t mNextSequence = 0;
    RefCount mRefCount;
};

// What a mixer evaluates to; the weight is 0 when nothing contributed.
template <class T>
struct AnimationMixResult {
    T mValue{};
    T mAdditive{};
    float mWeight = 0.0f;
};

template <class T>
class AnimationMixer final : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    // Writes the mix: its value with its weight, and its additive part.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    AnimationMixResult<T> Evaluate();
};

extern template class AnimationMixer<float>;
extern template class AnimationMixer<bool>;
extern template class AnimationMixer<String>;

// Installs operation 7 on the float, bool and String descriptions; the
// value operations' installation calls it.
void InstallAnimationMixerOperations();
