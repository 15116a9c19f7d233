#pragma once

// Engine-wide switches the animation code reads. The application keeps them
// in step with the preferences (app/EngineStartup.cpp registers the change
// callbacks); animation code only reads them.

namespace AnimationSettings {

// The preference key behind the mirroring switch.
inline constexpr const char kMirrorNonSkeletalAnimationsKey[] = "Mirror Non-skeletal Animations";

// Whether transform mixers mirror the contributions of mirrored controllers
// (across the plane x = 0). Off at start.
bool IsMirrorNonSkeletalAnimations();
void SetMirrorNonSkeletalAnimations(bool bMirror);

} // namespace AnimationSettings
