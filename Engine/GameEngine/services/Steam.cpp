#include "GameEngine/services/Steam.h"

bool Steam::IsRunning() { return false; }

void Steam::Update() {}
