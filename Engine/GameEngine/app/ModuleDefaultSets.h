#pragma once

// The default property sets of the agent modules and the other modules the
// engine builds itself ("module_camera.prop", "module_dialog_choice.prop",
// "common_sound_event_preload.prop", ...). Engine start-up builds them all
// into a location of its own in memory and registers each under its file
// name, so that any game's agents and scripts find them by name; a set the
// game ships a file of wins, and is neither replaced nor written to. A
// project that has a settings folder ("<Project>/Properties/") gets the
// sets stored there too, merged into the ones it holds. Main thread only.

class ResourceConcreteLocation;

namespace ModuleDefaultSets {

// Every builder, in a fixed order, with the location that receives the sets.
void BuildAll(ResourceConcreteLocation& location);
// Start-up: the project's settings folder first, then the sets in memory.
void Register();
// Shutdown, after the loaded sets are released: the sets in memory go.
void Release();

} // namespace ModuleDefaultSets
