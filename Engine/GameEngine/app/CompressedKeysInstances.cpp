// The compressed keys over the value types of the folders above the value
// templates, in catalogue order.

#include "GameEngine/animation/values/templates/CompressedKeysImpl.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/app/ValueTemplateHooks.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/WalkBoxes.h"

ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_COMPRESSED_KEYS_ROW)
