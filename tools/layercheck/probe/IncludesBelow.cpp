// Built for scene, which stands above the core: the compiler finds both.
#include "GameEngine/core/String.h"
#include "GameEngine/scene/Scene.h"
