#pragma once

// Registers this folder's script functions: the Scene, Agent, game-logic, walk-animator, agent maths, physics, Text, Shader and light-group functions, and the Render function of after effects.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterSceneScriptFunctions();
