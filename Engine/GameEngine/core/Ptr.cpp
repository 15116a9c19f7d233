/*
 * Holds the process-wide destruction queue and routes objects to it, destroying them on the spot
 * when it is absent or declines.
 */
#include "GameEngine/core/Ptr.h"

namespace {

std::atomic<DeferredDestroyQueue> gDeferredDestroyQueue{nullptr};

} // namespace

void SetDeferredDestroyQueue(DeferredDestroyQueue queue) {
    gDeferredDestroyQueue.store(queue, std::memory_order_release);
}

DeferredDestroyQueue GetDeferredDestroyQueue() {
    return gDeferredDestroyQueue.load(std::memory_order_acquire);
}

void DestroyLater(void* object, DeferredDestroyFn destroy) {
    if (!object)
        return;
    // Read once, so the null test and the call use the same pointer even if another thread
    // replaces the queue.
    const DeferredDestroyQueue queue = GetDeferredDestroyQueue();
    if (queue && queue(object, destroy))
        return;
    destroy(object);
}
