#include "GameEngine/dialog/legacy/TimedText.h"

void TimedText::Shutdown() {}
