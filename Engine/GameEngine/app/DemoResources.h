#pragma once

#include "GameEngine/core/String.h"

namespace DemoResources {

// Hands the game folder to the resource framer, which runs the game's
// resource description and mounts what it describes; prints what was
// mounted, then finds the boot script through the master location "<>" by
// its bare name and reads it. False when the script cannot be found or read.
bool Run(const String& gameFolder);

} // namespace DemoResources
