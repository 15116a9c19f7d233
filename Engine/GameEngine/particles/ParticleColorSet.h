#pragma once

// The colour set of "Emitter - PP Color": ordered by red, then green, then
// blue. Alpha takes no part in the order, so colours that differ only in
// alpha are one element.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"

#include <functional>

template <>
struct std::less<Color> {
    bool operator()(const Color& a, const Color& b) const {
        if (a.r != b.r)
            return a.r < b.r;
        if (a.g != b.g)
            return a.g < b.g;
        return a.b < b.b;
    }
};

using ParticleColorSet = Set<Color>;
