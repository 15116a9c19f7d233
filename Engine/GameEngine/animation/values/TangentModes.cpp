/*
 * Describes the tangent mode enum to the meta system, pairing each mode's name with its constant
 * so that a held value can be matched to its name.
 */
#include "GameEngine/animation/values/TangentModes.h"

#include "GameEngine/animation/values/KeyframedValue.h"

namespace {

constexpr MetaNamedValue kTangentModeNames[] = {
    {"eTangentUnknown", eTangentUnknown}, {"eTangentStepped", eTangentStepped}, {"eTangentKnot", eTangentKnot},
    {"eTangentSmooth", eTangentSmooth},   {"eTangentFlat", eTangentFlat},
};

} // namespace

void MetaClassBuilder<EnumeTangentModes>::Build(MetaClassDescription& description) {
    BuildEnumWrapperOf<EnumeTangentModes>(description, kTangentModeNames);
}
