#include "GameEngine/render/core/PostEffects.h"

void PostEffects::Update() {}
