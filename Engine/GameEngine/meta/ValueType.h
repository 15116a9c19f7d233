#pragma once

// The one rule deciding which described types are values: the types a
// property key may hold, a stored "prop" group may name and a script may
// create by name. Values are the intrinsic and math types, Symbols,
// strings, colours, handles, enumerations, property sets, the records
// described as values, and containers whose elements (and keys) are values.
// Anything else (an agent, a scene, a resource, an interface, a holder of
// engine state) is refused by its readers and makers.
//
// A value type's builder marks its description; a container's builder marks
// it when its element types (and key types) are values. Handles and
// enumerations (wrappers and script enumerations) are values by their own
// flags.

#include "GameEngine/meta/MetaClassDescription.h"

#include <initializer_list>

inline bool IsValueType(const MetaClassDescription* type) {
    constexpr uint32_t kValueFlags =
        MetaFlag_ValueType | MetaFlag_Handle | MetaFlag_EnumWrapperClass | MetaFlag_SharedValueType;
    return type && type->HasFlags(kValueFlags);
}

// Called by the builder of a value type.
inline void MarkValueType(MetaClassDescription& description) {
    description.mFlags |= MetaFlag_ValueType;
}

// Called by a container's builder with the descriptions of its element (and
// key) types: the container is a value when every one of them is.
inline void MarkValueTypeIfAllAre(MetaClassDescription& description,
                                  std::initializer_list<const MetaClassDescription*> types) {
    for (const MetaClassDescription* type : types)
        if (!IsValueType(type))
            return;
    MarkValueType(description);
}
