#include "GameEngine/app/ValueTemplateInstances.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/KeyframedValueImpl.h"
#include "GameEngine/animation/values/templates/KeyframedValueTypeHooks.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogue.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/WalkBoxes.h"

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

#define ENGINE_HIGHER_KEYFRAMED_ROW(row, Type) ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Type);
ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_HIGHER_KEYFRAMED_ROW)
ENGINE_VALUE_TYPE_CATALOGUE_LAST(ENGINE_HIGHER_KEYFRAMED_ROW)
#undef ENGINE_HIGHER_KEYFRAMED_ROW

namespace {

constexpr ValueTemplateRowGetters kHigherRows[] = {
    ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_VALUE_TEMPLATE_ROW_GETTERS)
};

} // namespace

std::span<const ValueTemplateRowGetters> GetHigherValueTemplateRows() { return kHigherRows; }
