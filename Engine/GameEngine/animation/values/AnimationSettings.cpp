/*
 * Keeps one process-wide switch in an atomic that starts false; relaxed ordering makes access to
 * the flag atomic but orders no other data around it.
 */
#include "GameEngine/animation/values/AnimationSettings.h"

#include <atomic>

namespace {
std::atomic<bool> gMirrorNonSkeletalAnimations{false};
}

bool AnimationSettings::IsMirrorNonSkeletalAnimations() {
    return gMirrorNonSkeletalAnimations.load(std::memory_order_relaxed);
}

void AnimationSettings::SetMirrorNonSkeletalAnimations(bool bMirror) {
    gMirrorNonSkeletalAnimations.store(bMirror, std::memory_order_relaxed);
}
