#include "GameEngine/dialog/legacy/TimedText.h"

namespace {
uint32_t gTimedTextShutdowns = 0;
}

void TimedText::Shutdown() { ++gTimedTextShutdowns; }

uint32_t TimedText::GetShutdownCount() { return gTimedTextShutdowns; }
