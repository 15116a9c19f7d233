#pragma once

// A constant float with a weight of its own (0: no effect), scaling the
// weight it is computed with: an agent pose's field of view, set from code.

#include "GameEngine/animation/values/templates/SingleValue.h"

class WeightedFloatValue final : public SingleValue<float> {
public:
    WeightedFloatValue() = default;
    WeightedFloatValue(Symbol name, float value, float weight) : SingleValue<float>(name, value), mWeight(weight) {}

    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override {
        const float weight = (contribution ? *contribution : 1.0f) * mWeight;
        SingleValue<float>::ComputeValue(out, controller, time, &weight);
    }

    float GetWeight() const { return mWeight; }
    void SetWeight(float weight) { mWeight = weight; }

private:
    float mWeight = 0.0f;
};
