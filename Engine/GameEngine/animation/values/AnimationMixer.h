#pragma once

// A mixer gathers the animated values that drive one target (a texture
// channel, say), each under the playback controller that times it, and
// evaluates them together into one result: value, additive part and weight.
// Mixers of float, bool and text (String) values exist; meta operation 7 of
// those types makes one (installed with the value operations at start-up).
//
// Values are evaluated in the order they came. A float mix starts at the
// first contributing value and blends each later one over it by its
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

// How much of a value goes into the mix, on top of its controller's contribution.
struct AnimationContributionSettings {
    float mContribution = 1.0f;
};

class AnimationMixerBase {
public:
    virtual ~AnimationMixerBase();

    // The type of the values mixed.
    virtual MetaClassDescription* GetValueType() const = 0;

    // Adds a value timed by the controller; false for a null value or
    // controller, or a value of another type.
    bool AddValue(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value,
                  const AnimationContributionSettings& settings = {});
    uint32_t GetValueCount() const { return uint32_t(mEntries.size()); }
    // Drops every entry of the value (its animation goes).
    void RemoveValue(const AnimationValueInterfaceBase* value);
    // Drops the values of killed controllers and prepares the others.
    void Prepare(AnimationManager* manager);

    friend void PtrModifyRefCount(AnimationMixerBase* mixer, int32_t delta) {
        AdjustRefCountDestroyAtZero(mixer, mixer->mRefCount, delta);
    }

protected:
    struct Entry {
        Ptr<PlaybackController> mpController;
        AnimationValueInterfaceBase* mpValue = nullptr;
        AnimationContributionSettings mSettings;
    };

    // Calls visit(result) for every contributing value, in order.
    template <class T, class Visit>
    void ForEachContribution(Visit visit) const;

    std::vector<Entry> mEntries;

private:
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
    MetaClassDescription* GetValueType() const override { return GetMetaClassDescription<T>(); }
    AnimationMixResult<T> Evaluate() const;
};

extern template class AnimationMixer<float>;
extern template class AnimationMixer<bool>;
extern template class AnimationMixer<String>;

// Installs operation 7 on the float, bool and String descriptions; the
// value operations' installation calls it.
void InstallAnimationMixerOperations();
