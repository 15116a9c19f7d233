#pragma once

// The process's session id: the time in seconds since 1970 when it was
// first asked for, kept for the rest of the process (engine restarts
// included). Any thread.

#include <cstdint>

uint64_t EngineSessionID();
