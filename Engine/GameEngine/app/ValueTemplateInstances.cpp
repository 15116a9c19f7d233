#include "GameEngine/app/ValueTemplateInstances.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/KeyframedValueImpl.h"
#include "GameEngine/app/ValueTemplateHooks.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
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
