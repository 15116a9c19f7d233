/*
 * Release runs a callback at once or queues it on the thread's list, which the closing outermost
 * scope drains through RunPending.
 */
#include "GameEngine/animation/values/AnimationWalkScope.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct PendingRelease {
    void (*mpRelease)(void*);
    void* mpObject;
};

thread_local std::vector<PendingRelease> tPending;

} // namespace

void AnimationWalkScope::RunPending() {
    // A release may release more; with no walk open that runs at once.
    tbPending = false;
    // The list is emptied before the loop, so a release that opens a scope and queues more cannot
    // grow the vector being iterated.
    std::vector<PendingRelease> pending = std::exchange(tPending, {});
    for (const PendingRelease& release : pending)
        release.mpRelease(release.mpObject);
}

void AnimationWalkScope::Release(void (*release)(void*), void* object) {
    if (!object)
        return;
    if (tDepth == 0) {
        release(object);
        return;
    }
    tPending.push_back({release, object});
    tbPending = true;
}
