#pragma once

// The step observer of the engine's drive: every start-up, shutdown and
// frame step announces its name before it runs.

namespace EngineSteps {

// Hands the step's name to the observer, when one is set.
void Note(const char* step);
bool IsObserved();

} // namespace EngineSteps
