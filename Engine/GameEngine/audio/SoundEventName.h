#pragma once

// The name of a sound event of one kind (the kind is the template argument:
// 1 a bus snapshot): the event's name and its identifier, two Symbols that
// are copied and compared as a whole. A value type, so property keys and
// stored records hold it.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

template <int32_t kKind>
class SoundEventName {
public:
    SoundEventName() = default;
    explicit SoundEventName(Symbol name) : mEventName(name) {}

    bool operator==(const SoundEventName&) const = default;
    bool IsEmpty() const { return mEventName == Symbol() && mEventGuid == Symbol(); }

    Symbol mEventName;
    Symbol mEventGuid;
};

ENGINE_TYPE_NAME(SoundEventName<1>, "class SoundEventName<1>");

// A value: "mEventName", then "mEventGuid".
template <>
struct MetaClassBuilder<SoundEventName<1>> {
    static void Build(MetaClassDescription& description);
};
