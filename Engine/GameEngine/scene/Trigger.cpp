#include "GameEngine/scene/Trigger.h"

void Trigger::UpdateAll() {}
