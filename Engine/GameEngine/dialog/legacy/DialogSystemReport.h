#pragma once

// Reports of the legacy dialog system: console category "Dialog System",
// level 0.

#include "GameEngine/core/Console.h"

void DialogSystemReport(const char* format, ...) ENGINE_PRINTF_FORMAT(1, 2);
