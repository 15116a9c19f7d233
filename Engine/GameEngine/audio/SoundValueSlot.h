#pragma once

// One named value a playing sound takes from what drives it: an optional
// source (an animated value of the sound's chore, evaluated at the main
// controller's time) and any number of contributions, each an animated
// value evaluated at its own controller's time and multiplied in. A slot
// with neither evaluates to the weight it is given.
//
// The slot holds a counted reference on every contribution's controller
// until the contribution is removed or the slot cleared. It does not own
// the animated values: the source belongs to the animation that holds it,
// the contributions to whoever added them, and they outlive the slot's use
// of them. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"

#include <vector>

class AnimationValueInterfaceBase;

class SoundValueSlot {
public:
    // What a float value computes at a time.
    struct Sample {
        float mValue = 0.0f;
        float mAdditive = 0.0f;
        float mContribution = 0.0f;
    };

    SoundValueSlot() = default;
    explicit SoundValueSlot(Symbol name) : mName(name) {}

    // The weight, replaced by the source's value plus its additive part at
    // the controller's time when there is a controller and an animated
    // source, then times every contribution (1 for one without a value).
    float Evaluate(float weight, PlaybackController* controller) const;
    // The same with the source read at the given time of the controller.
    float EvaluateAt(float weight, PlaybackController* controller, float time) const;
    // The source at the time with full weight; false without a source.
    bool SampleSource(float time, PlaybackController* controller, Sample& out) const;
    // Whether the source has at least one key.
    bool HasKeyedSource() const;

    Symbol GetName() const { return mName; }
    AnimationValueInterfaceBase* GetSource() const { return mpSource; }
    void SetSource(AnimationValueInterfaceBase* source) { mpSource = source; }
    void AddContribution(AnimationValueInterfaceBase* value, PlaybackController* controller);
    // Drops every contribution of the value, and the source when it is it.
    void RemoveContributions(const AnimationValueInterfaceBase* value);
    // Forgets the source and every contribution.
    void Clear();
    size_t GetContributionCount() const { return mContributions.size(); }

private:
    struct Contribution {
        AnimationValueInterfaceBase* mpValue = nullptr;
        Ptr<PlaybackController> mpController;
    };

    static float Compute(AnimationValueInterfaceBase& value, PlaybackController* controller, float time);

    Symbol mName;
    AnimationValueInterfaceBase* mpSource = nullptr;
    std::vector<Contribution> mContributions;
};
