// The compressed keys over the value types of the folders above the value
// templates, in catalogue order.

#include "GameEngine/animation/values/templates/CompressedKeysImpl.h"

#include "GameEngine/app/ValueTemplateHooks.h"
#include "GameEngine/app/ValueTemplateTypes.h"

ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_COMPRESSED_KEYS_ROW)
