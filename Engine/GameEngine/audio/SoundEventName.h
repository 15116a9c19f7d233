#pragma once

// The name of a sound event of one kind, kept as its Symbol: kind 1 names
// bus snapshots (the value of "Sound Reverb - Snapshot"). Copied as a
// whole, compared by the Symbol.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

template <int N>
class SoundEventName {
public:
    SoundEventName() = default;
    explicit SoundEventName(Symbol name) : mEventName(name) {}

    bool operator==(const SoundEventName&) const = default;

    Symbol mEventName;
};

template <>
struct TypeName<SoundEventName<1>> {
    static const char* Get() { return "class SoundEventName<1>"; }
};

// A value type: "mEventName".
template <>
struct MetaClassBuilder<SoundEventName<1>> {
    static void Build(MetaClassDescription& description);
};
