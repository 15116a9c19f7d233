#pragma once

#include "GameEngine/core/String.h"

namespace DemoStreams {

// Called while the demo waits on jobs: advances one frame.
using FrameFn = void (*)();

// Reads the boot script by a job, stores it as compressed and enciphered
// containers and reads them back; prints what it saw. False on any mismatch.
bool Run(const String& bootScriptPath, FrameFn runFrame);

} // namespace DemoStreams
