#include "GameEngine/animation/values/templates/SingleValueImpl.h"

#include "GameEngine/animation/values/K3VertexSampleData.h"
#include "GameEngine/meta/MetaMathTypes.h"

// The catalogue's rows of this folder, in catalogue order.
ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_SINGLE_VALUE_ROW, ENGINE_VALUE_TYPE_SKIP)
