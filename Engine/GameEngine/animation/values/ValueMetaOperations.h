#pragma once

// The value operations of the scalar and math types, and their start-up
// installation:
//   comparison (41) and arithmetic (42) on int8, uint8, int16, uint16,
//   int32, uint32, float and double (integers wrap at their width);
//   Interpolate (12) on String, bool, int32, uint32, float, Vector3,
//   Quaternion and Transform;
//   operation 14 (does nothing, answers 1) on int32, float and bool;
//   computed-value creation (48) on every value type this layer sees.
// Rules and logic groups compare and change property values through them;
// other types take the reflection core's defaults, which fail.
//
// Every installation makes its description first and keeps an operation a
// description already has, so running any of these again changes nothing.
// Main thread, at start-up.

// Operation 14 on int32, float and bool: the step before the animation
// mixers are installed.
void InstallValueOperationsBeforeMixers();
// The steps after the animation mixers: Interpolate, comparison, arithmetic,
// then computed-value creation on Vector3, Quaternion, Transform, float,
// int32, bool, String, Symbol, Color, PhonemeKey, Polar and LocationInfo.
// The value types of higher layers (AnimOrChore, SoundEventName<N>) get
// theirs from the application's RegisterAnimationMixingOperations.
void InstallValueOperationsAfterMixers();
// Both steps, without the mixers between them (the mixing layer's
// registration runs the three in order).
void InstallValueMetaOperations();
