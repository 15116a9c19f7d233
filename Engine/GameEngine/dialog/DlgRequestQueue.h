#pragma once

// The requests a running dialog's node instances post for the dialog to act
// on when it next advances: jump, return, stop, stop after the current node.
// Run-time only. The front is the highest priority posted first.

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>
#include <list>

struct DlgRequest {
    // Kinds and the priorities they are posted with.
    enum : int32_t {
        eJumpToNode = 1,
        eReturn = 2,
        eStop = 3,
        eStopAfterCurrentNode = 4,
    };
    enum : int32_t {
        ePriorityJump = 500,
        ePriorityStop = 1000,
        ePriorityStopAfterCurrentNode = 2000,
    };

    int32_t mKind = 0;
    int32_t mPriority = 0;
    // Empty when posted; the poster fills it.
    PropertySet mPayload;
};

class DlgRequestQueue {
public:
    DlgRequestQueue() = default;
    // A copy has the source's kinds and priorities, in its order, each with
    // an empty payload.
    DlgRequestQueue(const DlgRequestQueue& other) { CopyFrom(other); }
    DlgRequestQueue& operator=(const DlgRequestQueue& other) {
        CopyFrom(other);
        return *this;
    }

    // Goes before the first entry of lower priority, or at the end. The
    // entry stays where it is until popped or cleared: the caller fills its
    // payload through it.
    DlgRequest& Post(int32_t kind, int32_t priority);
    // Null when the queue is empty.
    DlgRequest* Front();
    const DlgRequest* Front() const;
    // False, changing nothing, when the queue is empty.
    bool PopFront();
    void Clear() { mEntries.clear(); }
    bool IsEmpty() const { return mEntries.empty(); }
    int32_t GetCount() const { return int32_t(mEntries.size()); }
    // Copying a queue onto itself changes nothing.
    void CopyFrom(const DlgRequestQueue& other);

private:
    std::list<DlgRequest, StdAllocator<DlgRequest>> mEntries;
};
