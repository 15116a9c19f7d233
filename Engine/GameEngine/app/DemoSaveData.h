#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"

namespace DemoSaveData {

// Writes the demo's figures as a JSON meta stream, reads them back into a
// fresh map and checks both agree; prints the document. False on mismatch.
bool Run(const Map<String, int>& figures);

} // namespace DemoSaveData
