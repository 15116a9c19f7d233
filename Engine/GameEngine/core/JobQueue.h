#pragma once

// The waiting jobs of one queue, best first by CompareJob. Jobs that arrive
// in order (each not before the last, as jobs submitted one after another
// with rising sequence numbers do) join a sorted run and leave it in O(1);
// others go into a binary heap. The best job is the better of the run's
// front and the heap's top. Each job stores where it is in mHeapIndex, so
// that it can be removed or moved forward: -1 in neither, 0 and up a heap
// position, -2 and down a run number (-2 - number). Run entries are numbered
// from the first appended since the run was last empty: dropping consumed
// entries from its front renumbers no job (each job's line would be fetched
// under the scheduler lock).

#include "GameEngine/core/Job.h"

#include <cstdint>
#include <vector>

class JobQueue {
public:
    bool Empty() const { return mHeap.empty() && mLive == 0; }
    size_t Size() const { return mHeap.size() + mLive; }
    // The best job, null when empty.
    Job* Top() const;

    void Push(Job* job);
    Job* Pop();
    // Takes the job out when this queue holds it; false otherwise.
    bool Remove(Job* job);
    // The job's priority rose or its deadline came forward: it moves ahead.
    void Raise(Job* job);
    bool Holds(const Job* job) const;
    // Takes up to count jobs from the front of the run while it holds the
    // best jobs, stopping at a job pushed with any of stopFlags in its
    // flags or stopState in its state. The jobs themselves are not touched
    // (their lines may be far away): their index still names the run, where
    // Holds no longer finds them, and their state is the taker's to keep.
    uint32_t TakeRunFront(Job** jobs, uint32_t count, uint32_t stopFlags, uint32_t stopState);

private:
    // A job with a copy of its ordering keys, and of its flags and state as
    // pushed, so that ordering and taking read only the queue's own arrays.
    // A removed run entry keeps its keys, so the run stays sorted, and has no
    // job.
    struct Entry {
        JobOrder order;
        Job* job;
        uint32_t flags;
        uint32_t state;

        static Entry Of(Job* job) { return {JobOrder::Of(job), job, job->mFlags, job->mState}; }
        bool Before(const Entry& other) const { return order.Before(other.order); }
    };

    bool RunFrontIsBest() const;
    Job* PopRunFront();
    void SkipRemovedAtFront();
    void Append(const Entry& entry);

    void HeapPush(const Entry& entry);
    void HeapRemoveAt(int32_t index);
    void SiftUp(int32_t index);
    void SiftDown(int32_t index);
    void Place(int32_t index, const Entry& entry);

    std::vector<Entry> mHeap;
    std::vector<Entry> mRun;  // sorted; mRun[mHead] is live when any is
    size_t mHead = 0;
    size_t mLive = 0;          // live entries of the run
    size_t mRunBase = 0;       // run number of mRun[0]
};
