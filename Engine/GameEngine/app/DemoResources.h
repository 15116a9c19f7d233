#pragma once

#include "GameEngine/core/String.h"

namespace DemoResources {

// Prints what the resource framer mounted at start-up from the game's
// resource descriptions, then finds the boot script through the master
// location "<>" by its bare name and reads it. False when the script cannot
// be found or read.
bool Run();

} // namespace DemoResources
