#pragma once

#include "GameEngine/core/String.h"

namespace DemoStreams {

// Reads the boot script by a job, stores it as compressed and enciphered
// containers and reads them back; prints what it saw. False on any mismatch.
bool Run(const String& bootScriptPath);

} // namespace DemoStreams
