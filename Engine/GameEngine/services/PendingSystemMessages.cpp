/*
 * Holds posted callbacks in one first-in, first-out queue under a lock that Post, Process and
 * GetPendingCount share. Process takes one entry at a time out of the queue and runs it unlocked,
 * until it finds the queue empty.
 */
#include "GameEngine/services/PendingSystemMessages.h"

#include "GameEngine/containers/StdAllocator.h"
#include "Platform/win32/Win32.h"

#include <deque>

namespace {

struct PendingCall {
    PendingSystemMessages::Callback mCallback;
    void* mpUserData;
};

struct PendingQueue {
    Win32::CriticalSection mLock;
    std::deque<PendingCall, StdAllocator<PendingCall>> mCalls;
    uint32_t mLastId = 0;
};

PendingQueue& Queue() {
    static PendingQueue queue;
    return queue;
}

}

uint32_t PendingSystemMessages::Post(Callback callback, void* userData) {
    PendingQueue& queue = Queue();
    Win32::ScopedLock lock(queue.mLock);
    queue.mCalls.push_back({callback, userData});
    return ++queue.mLastId;
}

// The lock is not held while a callback runs, so a callback may post.
void PendingSystemMessages::Process() {
    PendingQueue& queue = Queue();
    // Emptiness is tested afresh each round, so a callback that posts itself again every time
    // would keep this loop from ending.
    for (;;) {
        PendingCall call;
        {
            Win32::ScopedLock lock(queue.mLock);
            if (queue.mCalls.empty())
                return;
            call = queue.mCalls.front();
            queue.mCalls.pop_front();
        }
        // A null callback still gets an id and counts as pending, but is dropped here.
        if (call.mCallback)
            call.mCallback(call.mpUserData);
    }
}

uint32_t PendingSystemMessages::GetPendingCount() {
    PendingQueue& queue = Queue();
    Win32::ScopedLock lock(queue.mLock);
    return uint32_t(queue.mCalls.size());
}
