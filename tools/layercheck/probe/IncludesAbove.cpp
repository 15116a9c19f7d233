// Built for core, which stands below the scenes: the compiler must not find
// this header.
#include "GameEngine/scene/Scene.h"
