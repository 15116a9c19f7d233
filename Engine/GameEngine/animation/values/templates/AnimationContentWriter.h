#pragma once

// For content tools only: an "anm" file with its values. The engine's own
// writer stores no values and refuses animations that hold some; a tool that
// makes animations writes them here, in the version-5 layout: the members,
// then a block with the value count, the key-data size, a type entry per run
// of values of one class (its count, format 0), the values, a flag word per
// value and the value names. Keyframed values are stored by their
// descriptions; compressed skeleton pose keys store their block's size in
// the stream and the block in the key data, each value's part of it starting
// on a 32-byte boundary. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

class Animation;
class DataStream;

// A memory stream named `name` holding the file; null when a value is of
// another class (or pose keys without a block) or writing failed. Runs
// longer than 65535 values take more than one type entry.
// Sets the animation's version to 5.
Ptr<DataStream> WriteAnimationWithValues(Animation& animation, Symbol name);
