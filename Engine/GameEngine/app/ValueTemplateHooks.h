#pragma once

// The between-keys hooks of the catalogue's types that only the application
// sees, for the files that instantiate keyframed values and compressed keys
// over them.

#include "GameEngine/animation/values/templates/KeyframedValueTypeHooks.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"

// Switches at the middle like a text; a derivative is the empty reference.
template <>
struct KeyframedHooks<AnimOrChore> : KeyframedHalfwayHooks<AnimOrChore> {
    static AnimOrChore LinearSlope(const AnimOrChore&, const AnimOrChore&, float) { return AnimOrChore(); }
};

// Only the event names switch (at the middle); the kind stays the lower
// key's, and the record's kind is never written.
template <int32_t kKind>
struct KeyframedHooks<SoundEventName<kKind>> {
    using Name = SoundEventName<kKind>;

    static Name Blend(const Name& a, const Name& b, float u) {
        Name out = a;
        if (u >= 0.5f)
            static_cast<SoundEventNameBase&>(out) = b;
        return out;
    }
    static Name Curve(const Name& p0, const Name&, const Name&, const Name&, float) { return p0; }
    static Name CurveSlope(const Name& p0, const Name&, const Name&, const Name&, float) { return p0; }
    static Name LinearSlope(const Name&, const Name& b, float) { return b; }
    static Name ScaleSlope(const Name& slope, float) { return slope; }
    static Name Empty() { return Name(); }
    static void WriteOutput(ComputedValue<Name>& record, const Name& value, bool bAdditive, const float* contribution) {
        const float weight = contribution ? *contribution : 1.0f;
        static_cast<SoundEventNameBase&>(bAdditive ? record.mAdditiveValue : record.mValue) = value;
        record.mContribution = bAdditive ? 0.0f : weight;
    }
};
