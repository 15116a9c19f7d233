#pragma once

// The chores' half of the walk animator: the animations named by its keys
// ("Walk Animation - Forward", "- Idle", "- Idle Face", "- Eyes"), loaded,
// locked and applied to the agent through its animation manager under the
// walk animator's controller of their slot, and the forward animation's
// "relativeNode" velocity; the talking idle ("Talking Idle") while the walk
// animator talks. A key naming a chore plays it on the slot's controller,
// its agents remapped by "Idle Agent Remap". Installed
// with the chores' services. Main thread.

void InstallWalkAnimationService();
void RemoveWalkAnimationService();
