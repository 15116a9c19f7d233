#pragma once

#include <cstdint>

namespace DemoScripts {

// Builds the script state, asks for "_boot.lua" as the main script and runs
// frames of the script update until the boot script and every thread it
// started have ended (or a frame limit passes), then tears the state down.
// The game folder must be mounted under "<>". Prints what it saw; false when
// the boot script did not run or its threads did not end.
bool Run();

// Lines the boot script has written through DemoLog.
int32_t GetLoggedLineCount();

} // namespace DemoScripts
