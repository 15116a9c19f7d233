#include "GameEngine/services/Galaxy.h"

bool Galaxy::IsRunning() { return false; }

void Galaxy::Update() {}
