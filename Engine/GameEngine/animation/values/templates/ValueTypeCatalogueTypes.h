#pragma once

// The types of the catalogue's LOW rows (ValueTypeCatalogue.h), complete,
// for the files that instantiate or declare the value templates over them.

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/K3VertexBufferSample.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
