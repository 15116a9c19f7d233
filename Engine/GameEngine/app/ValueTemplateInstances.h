#pragma once

// The value templates over the catalogue's types of the higher folders
// (animations or chores, sound events and the handles of meshes, fonts,
// dialogs, textures, walk boxes, sounds and chores): their keyframed values
// are instantiated here, and their rows join the start-up registration of
// the value-template descriptions through GetHigherValueTemplateRows.

#include "GameEngine/animation/values/templates/ValueTemplateRegistration.h"

#include <span>

// The catalogue's rows over higher types, ascending; Handle<Chore> is not
// among them.
std::span<const ValueTemplateRowGetters> GetHigherValueTemplateRows();
