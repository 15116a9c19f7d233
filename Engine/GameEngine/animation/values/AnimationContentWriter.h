#pragma once

// For content tools only: an "anm" file with its values. The engine's own
// writer stores no values and refuses animations that hold some; a tool that
// makes animations writes them here, in the version-5 layout: the members,
// then a block with the value count, the key-data size (0), one type entry
// (KeyframedValue<float>, its count, format 0), the values as their
// description stores them, a flag word per value and the value names. Main
// thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

class Animation;
class DataStream;

// A memory stream named `name` holding the file; null when a value is not a
// KeyframedValue<float>, there are more than 65535 values, or writing failed.
// Sets the animation's version to 5.
Ptr<DataStream> WriteAnimationWithValues(Animation& animation, Symbol name);
