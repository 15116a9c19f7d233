/*
 * Tells whether a key belongs to the reverb or the listener module by comparing it with short
 * fixed lists.
 */
#include "GameEngine/audio/SoundModuleKeys.h"

#include <cstddef>

namespace {

template <size_t kCount>
bool IsOneOf(Symbol key, const Symbol (&keys)[kCount]) {
    for (const Symbol& known : keys)
        if (key == known)
            return true;
    return false;
}

} // namespace

bool SoundModuleKeys::IsReverbKey(Symbol key) {
    // Static, so the Symbols are made from their strings once, on the first call.
    static const Symbol keys[] = {Symbol(kReverbSnapshot), Symbol(kReverbIntensity)};
    return IsOneOf(key, keys);
}

bool SoundModuleKeys::IsListenerKey(Symbol key) {
    static const Symbol keys[] = {Symbol(kListenerAgent), Symbol(kListenerPlayerOrigin),
                                  Symbol(kListenerMaxMoveDistance)};
    return IsOneOf(key, keys);
}
