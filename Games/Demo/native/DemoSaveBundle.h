#pragma once

#include <cstdint>

// The demo's save: a bundle in the user space holding one property set with
// the chapter reached. It stands in for the engine's save and load functions
// until they exist.
namespace DemoSaveBundle {

// Makes the bundle, stores the chapter in it, saves it, unloads it and asks
// for it to be loaded again in the background. False when any step fails.
bool Start(int32_t chapter);
// Whether the background load has arrived.
bool IsLoaded();
// The chapter the loaded bundle holds; false when it holds none.
bool ReadChapter(int32_t& chapter);

} // namespace DemoSaveBundle
