#pragma once

// The stored form of a property set ("*.prop" files and sets written inside
// other records), and the records that the set's stream and save hand to its
// key values.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class MetaStream;
class PropertySet;
class ResourceConcreteLocation;

namespace PropertySetStream {
// Layout version written; stored versions outside 0..2 read as version 1.
inline constexpr int32_t kCurrentVersion = 2;
inline constexpr int32_t kFallbackVersion = 1;
// Version whose group types and key names are stored as text.
inline constexpr int32_t kTextNamesVersion = 0;
} // namespace PropertySetStream

// Handed to every key value (meta operation 79) once a set has been read,
// so that values which need their owning set can attach to it.
struct PropertyValueAttachRecord {
    PropertySet* mpSet = nullptr;
    MetaStream* mpStream = nullptr;
};

// Handed to every key value (meta operation 80) before the set is saved, so
// that values can save resources of their own beside it.
struct PropertyValueSaveRecord {
    ResourceConcreteLocation* mpLocation = nullptr;
    Symbol mName;
    bool mbAsync = false;   // the set's bytes are written by jobs after the call
};

// Reads or writes the set in the stream's direction, as the set's own
// serialise operation does; for owners that store sets inside their own
// records. 1 done, 0 failed.
int32_t SerializePropertySet(PropertySet* set, MetaStream* stream);
