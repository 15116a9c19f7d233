#include "GameEngine/core/Periodic.h"

#include "GameEngine/core/EngineHeap.h"

namespace {

using PeriodicList = LinkedList<Periodic, 0>;

constinit PeriodicList gPeriodicList;

// A walk of the list in progress. It holds the member to visit next, read
// before the current member's update runs; a member destroyed meanwhile moves
// every walk standing on it to its successor. Walks nest when an update runs
// the frame step itself.
struct PeriodicWalk {
    Periodic* mpNext = nullptr;
    PeriodicWalk* mpOuter = nullptr;
};

PeriodicWalk* gpInnermostWalk = nullptr;

} // namespace

Periodic::Periodic() {
    gPeriodicList.PushFront(this);
}

Periodic::Periodic(const Periodic& other) : ListNode<Periodic, 0>(other) {
    gPeriodicList.PushFront(this);
}

Periodic::~Periodic() {
    for (PeriodicWalk* walk = gpInnermostWalk; walk; walk = walk->mpOuter)
        if (walk->mpNext == this)
            walk->mpNext = PeriodicList::Next(this);
    gPeriodicList.Remove(this);
}

void Periodic::UpdateAll(float step) {
    if (!(step > 0.0f))
        return;
    PeriodicWalk walk;
    walk.mpOuter = gpInnermostWalk;
    gpInnermostWalk = &walk;
    for (Periodic* member = gPeriodicList.GetHead(); member; member = walk.mpNext) {
        walk.mpNext = PeriodicList::Next(member);
        member->Update();
    }
    gpInnermostWalk = walk.mpOuter;
}

uint32_t Periodic::GetCount() {
    return gPeriodicList.GetCount();
}

const LinkedList<Periodic, 0>& Periodic::GetList() {
    return gPeriodicList;
}

void* Periodic::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size));
}

void Periodic::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}
