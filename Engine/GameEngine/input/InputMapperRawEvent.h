#pragma once

// One raw input event as the mappers record it: the input code, its kind,
// two axis values, the controller, the mappers it is restricted to (none:
// every mapper) and a weak reference kept with the event, which is not
// stored. Copies share the weak reference's slot.

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

struct InputMapper::RawEvent {
    int32_t mKey = 0;
    int32_t mType = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    int32_t mController = 0;
    DArray<InputMapper*> mIMAPFilter;
    WeakPtr<WeakPointerID> mpWeakRef;
};

ENGINE_TYPE_NAME(InputMapper::RawEvent, "struct InputMapper::RawEvent");

template <>
struct MetaClassBuilder<InputMapper::RawEvent> {
    static void Build(MetaClassDescription& description);
};

extern template class DArray<InputMapper*>;
extern template struct DArrayMeta<InputMapper*>;
