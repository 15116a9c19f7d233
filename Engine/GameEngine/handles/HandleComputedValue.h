#pragma once

// Computed values of handles. Every Handle<T> is a HandleBase and blends the
// same way, so all handle types share one ComputedValueDerived<HandleBase>:
// blending it points the target handle at the value's record whatever the
// factor and the contribution. The initial value of the creation record is
// not used; the object starts with two empty handles.

#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/handles/HandleBase.h"

ENGINE_COMPUTED_VALUE_TYPE(HandleBase);

// Operation 48 of every Handle<T> description: the holder is built in the
// caller's buffer when it is large enough, else taken from the pool. It
// answers 1 in every case; the result is null when the pool had no block.
int32_t MetaOperation_CreateHandleComputedValue(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* record);
