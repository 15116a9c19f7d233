#include "GameEngine/animation/values/KeyframedValueImpl.h"

MetaEnumDescription* GetTangentModeEnumerators() {
    static MetaEnumDescription enumerators[] = {
        {"eTangentUnknown", 0, eTangentUnknown, &enumerators[1]},
        {"eTangentStepped", 0, eTangentStepped, &enumerators[2]},
        {"eTangentKnot", 0, eTangentKnot, &enumerators[3]},
        {"eTangentSmooth", 0, eTangentSmooth, &enumerators[4]},
        {"eTangentFlat", 0, eTangentFlat, nullptr},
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
