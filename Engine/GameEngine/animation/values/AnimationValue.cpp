#include "GameEngine/animation/values/AnimationValue.h"

AnimationValueResult<Transform> EvaluateTransformValue(const AnimationValueInterfaceBase& value, float time,
                                                       float weight) {
    AnimationValueResult<Transform> result;
    value.ComputeValue(&result, nullptr, time, weight);
    result.mValue = result.mValue * result.mAdditive;
    result.mAdditive = Transform();
    return result;
}
