#pragma once

// Registers this folder's script functions: the render quality and feature,
// render-target, viewport and window functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterRenderCoreScriptFunctions();
