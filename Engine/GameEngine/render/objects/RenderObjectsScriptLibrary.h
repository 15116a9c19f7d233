#pragma once

// Registers this folder's script functions: the overlay, Mesh, Photo and Texture functions.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterRenderObjectsScriptFunctions();
