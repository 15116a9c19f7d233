#pragma once

// The sound-event resources that handles in animations and property sets
// name: an event's data and a snapshot event's data. Least forms: named
// resource types with no contents yet; loading and playing them is the
// sound system's.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class SoundEventData {
public:
    Symbol mName;
};

class SoundEventSnapshotData {
public:
    Symbol mName;
};

ENGINE_CLASS_TYPE_NAME(SoundEventData);
ENGINE_CLASS_TYPE_NAME(SoundEventSnapshotData);
