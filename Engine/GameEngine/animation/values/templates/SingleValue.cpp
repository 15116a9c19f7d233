#include "GameEngine/animation/values/templates/SingleValueImpl.h"

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/K3VertexBufferSample.h"
#include "GameEngine/animation/values/K3VertexSampleData.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/properties/PropertySet.h"

// The catalogue's rows of this folder but LocationInfo, a scene record that
// the application instantiates with the rows of the higher folders.
ENGINE_SINGLE_VALUE_INSTANTIATE(bool);
ENGINE_SINGLE_VALUE_INSTANTIATE(Color);
ENGINE_SINGLE_VALUE_INSTANTIATE(float);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<PropertySet>);
ENGINE_SINGLE_VALUE_INSTANTIATE(int32_t);
ENGINE_SINGLE_VALUE_INSTANTIATE(PhonemeKey);
ENGINE_SINGLE_VALUE_INSTANTIATE(Quaternion);
ENGINE_SINGLE_VALUE_INSTANTIATE(ScriptEnum);
ENGINE_SINGLE_VALUE_INSTANTIATE(String);
ENGINE_SINGLE_VALUE_INSTANTIATE(Symbol);
ENGINE_SINGLE_VALUE_INSTANTIATE(K3PositionBufferSample);
ENGINE_SINGLE_VALUE_INSTANTIATE(K3NormalBufferSample);
ENGINE_SINGLE_VALUE_INSTANTIATE(Transform);
ENGINE_SINGLE_VALUE_INSTANTIATE(uint64_t);
ENGINE_SINGLE_VALUE_INSTANTIATE(Vector3);
ENGINE_SINGLE_VALUE_INSTANTIATE(Polar);
ENGINE_SINGLE_VALUE_INSTANTIATE(CompressedPathBlockingValue::CompressedPathInfoKey);
