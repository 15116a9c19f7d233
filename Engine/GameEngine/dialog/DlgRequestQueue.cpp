/*
 * Keeps the list sorted as requests are posted, so reading and popping touch only the front.
 */
#include "GameEngine/dialog/DlgRequestQueue.h"

DlgRequest& DlgRequestQueue::Post(int32_t kind, int32_t priority) {
    auto at = mEntries.begin();
    // Passing equal priorities too keeps ties in posting order: with 1000 and 500 queued, another
    // 1000 lands between them.
    while (at != mEntries.end() && at->mPriority >= priority)
        ++at;
    DlgRequest& request = *mEntries.emplace(at);
    request.mKind = kind;
    request.mPriority = priority;
    return request;
}

DlgRequest* DlgRequestQueue::Front() {
    return mEntries.empty() ? nullptr : &mEntries.front();
}

const DlgRequest* DlgRequestQueue::Front() const {
    return mEntries.empty() ? nullptr : &mEntries.front();
}

bool DlgRequestQueue::PopFront() {
    if (mEntries.empty())
        return false;
    mEntries.pop_front();
    return true;
}

void DlgRequestQueue::CopyFrom(const DlgRequestQueue& other) {
    // Without this, Clear would empty the source before the loop reads it.
    if (this == &other)
        return;
    Clear();
    // The source is already sorted, so appending keeps the order.
    for (const DlgRequest& request : other.mEntries) {
        DlgRequest& copy = mEntries.emplace_back();
        copy.mKind = request.mKind;
        copy.mPriority = request.mPriority;
    }
}
