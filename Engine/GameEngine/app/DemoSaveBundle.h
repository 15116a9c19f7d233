#pragma once

namespace DemoSaveBundle {

// Makes a save bundle in the user space, stores a property set in it, saves
// it in the background, unloads it and loads it again asynchronously through
// its handle; prints what came back. False when any step fails.
bool Run();

} // namespace DemoSaveBundle
