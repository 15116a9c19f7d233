#include "GameEngine/dialog/legacy/DialogUI.h"

void DialogUI::Shutdown() {}
