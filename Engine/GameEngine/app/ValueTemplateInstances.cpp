/*
 * Instantiates the keyframed values over the catalogue's higher types and lists their row getters
 * in a constant table, handed out as a span that stays valid for the whole run.
 */
#include "GameEngine/app/ValueTemplateInstances.h"

#include "GameEngine/animation/values/KeyframedValueImpl.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/app/ValueTemplateHooks.h"
#include "GameEngine/app/ValueTemplateTypes.h"

#define ENGINE_HIGHER_KEYFRAMED_ROW(row, Type) ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Type);
ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_HIGHER_KEYFRAMED_ROW)
ENGINE_VALUE_TYPE_CATALOGUE_LAST(ENGINE_HIGHER_KEYFRAMED_ROW)
#undef ENGINE_HIGHER_KEYFRAMED_ROW

namespace {

// The LAST catalogue is not expanded here, so its type gets keyframed code above but no row.
constexpr ValueTemplateRowGetters kHigherRows[] = {
    ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_VALUE_TEMPLATE_ROW_GETTERS)
};

} // namespace

std::span<const ValueTemplateRowGetters> GetHigherValueTemplateRows() { return kHigherRows; }
