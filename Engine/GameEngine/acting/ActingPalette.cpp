#include "GameEngine/acting/ActingPalette.h"

void ActingPalette::ShutdownMonitors() {}
