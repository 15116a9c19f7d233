#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

namespace DemoProperties {

// The demo's news document "demo_news.json" is read into a set. Its settings
// file "demo.prop", found by bare name through the
// master location "<>" (the game folder must be mounted), is loaded through
// its handle. A state file whose parent is the settings is then saved into a
// temporary folder, loaded by bare name, changed (a key callback hears the
// change at the flush), saved and loaded again;
// prints what it saw. False when any step fails.
bool Run(int32_t framesRun);

} // namespace DemoProperties
