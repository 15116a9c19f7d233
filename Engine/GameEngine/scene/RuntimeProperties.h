#pragma once

// Property sets made by name in the resource cache at run time (agents'
// runtime sets, save-game sets): everything a saved game keeps lives in such
// sets. They carry the runtime flag.

#include "GameEngine/meta/Symbol.h"

class PropertySet;
template <class T>
class Handle;

inline constexpr unsigned kRuntimePropertySetFlag = 0x10;

// The loaded set of that name, or a new empty one registered in the cache.
Handle<PropertySet> GetOrCreatePropertySet(Symbol name);
