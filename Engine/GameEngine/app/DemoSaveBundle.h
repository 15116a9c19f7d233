#pragma once

#include <cstdint>

namespace DemoSaveBundle {

// Makes a save bundle in the user space, stores a property set in it, saves
// it in the background, unloads it and asks for it to be loaded again in the
// background. False when any step fails.
bool Start();
// Whether the background load has arrived.
bool IsLoaded();
// Prints what came back; false when the stored value did not.
bool Finish(int32_t framesWaited);

} // namespace DemoSaveBundle
