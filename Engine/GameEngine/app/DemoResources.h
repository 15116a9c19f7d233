#pragma once

#include "GameEngine/core/String.h"

namespace DemoResources {

// Mounts the game folder under the master location "<>", finds the boot
// script there by its bare name and reads it through the location that holds
// it; prints what it saw. False when the script cannot be found or read.
bool Run(const String& gameFolder);

} // namespace DemoResources
