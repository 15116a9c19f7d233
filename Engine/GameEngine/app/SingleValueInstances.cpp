// The single values over the value types of the folders above the value
// templates, in catalogue order.

#include "GameEngine/animation/values/templates/SingleValueImpl.h"

#include "GameEngine/app/ValueTemplateTypes.h"

ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TYPE_SKIP, ENGINE_SINGLE_VALUE_ROW)
