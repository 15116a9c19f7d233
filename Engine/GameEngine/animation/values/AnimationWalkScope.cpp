#include "GameEngine/animation/values/AnimationWalkScope.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct PendingRelease {
    void (*mpRelease)(void*);
    void* mpObject;
};

thread_local int32_t tDepth = 0;
thread_local std::vector<PendingRelease> tPending;

} // namespace

AnimationWalkScope::AnimationWalkScope() { ++tDepth; }

AnimationWalkScope::~AnimationWalkScope() {
    if (--tDepth > 0 || tPending.empty())
        return;
    // A release may release more; with no walk open that runs at once.
    std::vector<PendingRelease> pending = std::exchange(tPending, {});
    for (const PendingRelease& release : pending)
        release.mpRelease(release.mpObject);
}

bool AnimationWalkScope::IsOpen() { return tDepth > 0; }

void AnimationWalkScope::Release(void (*release)(void*), void* object) {
    if (!object)
        return;
    if (tDepth == 0) {
        release(object);
        return;
    }
    tPending.push_back({release, object});
}
