#pragma once

// Names that come from outside (archives, manifests, saves, scripts) and end
// up as a file name inside a folder must not leave that folder. Every place
// that builds a path from such a name asks this one rule.

#include "GameEngine/core/String.h"

// False for an empty name, a name of dots only (".", ".."), a name holding
// "/" or "\", a drive or stream prefix (":"), NUL or a control character.
// Dots inside a name ("a..b", "..x") are plain characters.
bool IsSafeResourceFileName(const String& name);
