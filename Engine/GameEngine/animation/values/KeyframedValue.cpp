#include "GameEngine/animation/values/KeyframedValueImpl.h"

// Made from the first mode up, each in front of the one before: the list
// begins with the last mode.
MetaEnumDescription* GetTangentModeEnumerators() {
    static MetaEnumDescription enumerators[] = {
        {"eTangentFlat", 0, eTangentFlat, &enumerators[1]},
        {"eTangentSmooth", 0, eTangentSmooth, &enumerators[2]},
        {"eTangentKnot", 0, eTangentKnot, &enumerators[3]},
        {"eTangentStepped", 0, eTangentStepped, &enumerators[4]},
        {"eTangentUnknown", 0, eTangentUnknown, nullptr},
    };
    return enumerators;
}

int32_t KeyframedDetail::RefuseSampleCount(MetaStream* stream, int32_t count) {
    return stream->RefuseRead("Keyframed value", "%d samples do not fit the stream", count);
}

ENGINE_KEYFRAMED_VALUE_INSTANTIATE(float);
ENGINE_KEYFRAMED_VALUE_INSTANTIATE(bool);
ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Vector3);
ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Quaternion);
ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Transform);
