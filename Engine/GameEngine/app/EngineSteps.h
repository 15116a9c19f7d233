#pragma once

// The step observer of the engine's drive. Start-up names each step before
// it runs; the frame and shutdown walk tables of named steps and name each
// row before it runs.

namespace EngineSteps {

// Hands the step's name to the observer, when one is set.
void Note(const char* step);

} // namespace EngineSteps
