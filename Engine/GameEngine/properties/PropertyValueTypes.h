#pragma once

// Every value type of the layers up to the property sets, described at
// start-up: a script (PropertyCreate) or a stored "prop" file names a type by
// its Symbol, which finds only descriptions that exist, so each value type a
// file or a script may name is described here before the first file is read.
// Which types are values is decided by IsValueType (ValueType.h); the layers
// above add their own value records and handles at start-up
// (RegisterStartupValueTypes).
//
// Call from the main thread; calling again (after a registry shutdown, say)
// describes again whatever is missing.

void RegisterPropertyValueTypes();
