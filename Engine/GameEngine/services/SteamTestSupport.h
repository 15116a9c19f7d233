#pragma once

// For tests only: the shipped engine never calls this.

namespace Steam {

// Destroys the state and forgets the process's one load attempt, so the
// next test starts as a new process would.
void ResetForTests();

}  // namespace Steam
