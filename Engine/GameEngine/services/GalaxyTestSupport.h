#pragma once

// For tests only: the shipped engine never calls these.

namespace Galaxy {

// Seconds of a monotonic clock, read by the sign-in's retry timer.
using TimerSource = double (*)();
// Replaces the timer's clock; null restores the performance counter.
void SetTimerSource(TimerSource source);

// Destroys the state and forgets the once-per-process try, so a test can
// load and initialise again. The credentials stay.
void ResetForTests();

}  // namespace Galaxy
