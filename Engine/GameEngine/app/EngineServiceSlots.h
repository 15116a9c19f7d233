#pragma once

// The start-up list of service slots (see core/Service.h): every interface a
// lower layer declares for a higher one to install. Start-up reports each
// slot nobody filled; shutdown leaves them all empty.

#include "GameEngine/core/Service.h"

#include <vector>

// The slots by declaring layer, as they stand now.
std::vector<ServiceSlotState> GetEngineServiceSlots();
