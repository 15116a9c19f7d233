#include "GameEngine/dialog/legacy/DialogUI.h"

void DialogUI::Shutdown() {}

// Nothing can show the UI yet: it is always idle.
void DialogUI::Reset() {}
