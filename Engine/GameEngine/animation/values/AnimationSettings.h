#pragma once

// Engine-wide switches the animation code reads. The application keeps them
// in step with the preferences (app/EngineStartup.cpp registers the change
// callbacks); animation code only reads them.

#include <atomic>

namespace AnimationSettings {

namespace Detail {
inline std::atomic<bool> gMirrorNonSkeletalAnimations{false};
}

// The preference key behind the mirroring switch.
inline constexpr const char kMirrorNonSkeletalAnimationsKey[] = "Mirror Non-skeletal Animations";

// Whether transform mixers mirror the contributions of mirrored controllers
// (across the plane x = 0). Off at start. Inline: every transform mix reads it.
inline bool IsMirrorNonSkeletalAnimations() {
    return Detail::gMirrorNonSkeletalAnimations.load(std::memory_order_relaxed);
}
inline void SetMirrorNonSkeletalAnimations(bool bMirror) {
    Detail::gMirrorNonSkeletalAnimations.store(bMirror, std::memory_order_relaxed);
}

} // namespace AnimationSettings
