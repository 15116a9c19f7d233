#pragma once

// What a console program gets from its console: standard output written a
// whole line at a time, and the stop requests (Ctrl+C, a termination
// request) as events the program answers by ending its run.
//
// Lines go out with write(2) as each one is complete, never through a stdio
// buffer, so a pipe or a file holds every finished line at once and nothing
// is left to flush when the process ends by a signal or a crash.

#include <cstddef>
#include <string_view>

namespace Win32 {

// Writes all `length` bytes to the descriptor, going on after interrupted
// and partial writes; false on any other failure. Signal-safe.
bool WriteAllToDescriptor(int fd, const char* data, size_t length);

// Writes the text and a line end to standard output in one write where the
// descriptor takes it; false when it could not all be written (a closed
// pipe). Safe from any thread and from a signal handler.
bool WriteOutputLine(std::string_view text);
// The same on standard error.
bool WriteErrorLine(std::string_view text);

// Called once, on a thread of its own, for the first SIGINT or SIGTERM,
// with the signal's name ("SIGINT", "SIGTERM").
using StopHandler = void (*)(const char* signalName);

// Blocks SIGINT and SIGTERM in the calling thread, so every thread started
// after it has them blocked too, and starts the thread that waits for them:
// the first calls `handler`; a second ends the process at once, as the signal
// does by default. Call before the process starts any other thread. False
// when the waiting thread cannot be started (the signals are left as they
// were). Only the first call does anything.
bool WatchStopSignals(StopHandler handler);
// The signal that asked the process to stop; 0 while none has.
int GetStopSignal();

} // namespace Win32
