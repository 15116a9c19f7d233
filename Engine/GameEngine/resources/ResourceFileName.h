#pragma once

// Names that come from outside (archives, manifests, saves, scripts) and end
// up as a file name inside a folder must not leave that folder.

#include "GameEngine/core/String.h"

// False for an empty name, ".", "..", a name holding "/" or "\", a drive or
// stream prefix (":"), NUL or a control character.
bool IsSafeResourceFileName(const String& name);
