#pragma once

// Values made in code: SingleValue<T> holds one constant value;
// SingleContributionValue<T> one value with a contribution weight of its own.

#include "GameEngine/animation/values/AnimationValue.h"

template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    SingleValue() = default;
    SingleValue(Symbol name, const T& value) : AnimationValueInterfaceBase(name), mValue(value) {}

    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override {
        return std::make_unique<SingleValue<T>>(*this);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        WriteComputedResult(*static_cast<ComputedValue<T>*>(out), mValue, GetBlendFlags(this) != 0, contribution);
    }
    bool IsConstant() const override { return true; }

    const T& GetValue() const { return mValue; }
    void SetValue(const T& value) { mValue = value; }

private:
    T mValue{};
};

// One constant value with a contribution weight of its own (0: no effect).
template <class T>
class SingleContributionValue : public SingleValue<T> {
public:
    SingleContributionValue() = default;
    SingleContributionValue(Symbol name, const T& value, float contribution)
        : SingleValue<T>(name, value), mContribution(contribution) {}

    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override {
        return std::make_unique<SingleContributionValue<T>>(*this);
    }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override {
        const float weight = (contribution ? *contribution : 1.0f) * mContribution;
        SingleValue<T>::ComputeValue(out, controller, time, &weight);
    }

    float GetContribution() const { return mContribution; }
    void SetContribution(float contribution) { mContribution = contribution; }

private:
    float mContribution = 0.0f;
};

// A value computed on its own, into the record as a mixer prepares it.
template <class T>
ComputedValue<T> ComputeValueAt(AnimationValueInterfaceBase& value, float time, float contribution,
                                PlaybackController* controller = nullptr) {
    ComputedValue<T> out;
    value.ComputeValue(&out, controller, time, &contribution);
    return out;
}

// A transform value's result at the time: its absolute part composed with
// its additive part (the additive applied first, in the value's frame), and
// the larger of its two contributions.
struct EvaluatedTransform {
    Transform mValue;
    float mContribution = 0.0f;
};
EvaluatedTransform EvaluateTransformValue(AnimationValueInterfaceBase& value, float time, float weight);
