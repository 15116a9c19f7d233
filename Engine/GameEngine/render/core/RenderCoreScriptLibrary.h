#pragma once

// Registers this folder's script functions: the render quality and feature,
// drawing, display, render-target, viewport and window functions, and the
// render functions that act on nothing here.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterRenderCoreScriptFunctions();
