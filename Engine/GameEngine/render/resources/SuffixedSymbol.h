#pragma once

// Keys derived from a base name: "<base> - <text>". Meshes, materials and
// render objects name their per-agent keys this way ("Visible", "Material
// Override", "Render Scene", ...).

#include "GameEngine/meta/Symbol.h"

// The base continued with " - " and the text: equal to the Symbol of the
// base's name followed by " - " and the text.
Symbol MakeSuffixedSymbol(const Symbol& base, const char* text);
