#pragma once

// Comparison (41) and arithmetic (42) of the scalar value types: int8,
// uint8, int16, uint16, int32, uint32, float and double. Rules and logic
// groups compare and change property values through them; other types keep
// the reflection core's defaults, which fail. Also the animation mixers'
// operation 7 on float, bool and String (AnimationMixer.h).

// Installs the operations on the scalar descriptions; run at start-up, and
// again after the type registry was reset. Main thread.
void InstallValueMetaOperations();
