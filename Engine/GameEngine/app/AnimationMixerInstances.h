#pragma once

// The mixers of the value types of higher folders: the sound event names of
// the three kinds and the animation-or-chore reference. Both are picked,
// never blended: the last kept contribution decides its layer, and a higher
// layer replaces the result when it is at least half as strong as the
// strongest.

// Installs operation 7 on their descriptions; first wins, so a second run
// changes nothing.
void InstallHigherAnimationMixerOperations();
