#pragma once

// The automatic acting state of an agent as a described value: one status
// word, whose values belong to the acting code (no names are listed).

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class AutoActStatus {
public:
    int32_t m_Status = 0;
};

ENGINE_CLASS_TYPE_NAME(AutoActStatus);

// "m_Status" (int32, an enumeration without names); converts from an int32
// by its number, from anything else by the general conversion.
template <>
struct MetaClassBuilder<AutoActStatus> {
    static void Build(MetaClassDescription& description);
};
