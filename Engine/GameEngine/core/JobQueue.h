#pragma once

// The waiting jobs of one queue, best first by CompareJob. Jobs that arrive
// in order (each not before the last, as jobs submitted one after another
// with rising sequence numbers do) join a sorted run and leave it in O(1);
// others go into a binary heap. The best job is the better of the run's
// front and the heap's top. Each job stores where it is in mHeapIndex, so
// that it can be removed or moved forward: -1 in neither, 0 and up a heap
// position, -2 and down a run position (-2 - position).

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
    // Starts loading, for writing, the jobs at the front of the run.
    void PrefetchFront(size_t count) const {
        const size_t end = mHead + count < mRun.size() ? mHead + count : mRun.size();
        for (size_t i = mHead; i < end; ++i)
            if (const Job* job = mRun[i].job) __builtin_prefetch(&job->mState, 1);
    }

private:
    // A job with a copy of its ordering keys, so that ordering reads only
    // the queue's own arrays. A removed run entry keeps its keys, so the run
    // stays sorted, and has no job.
    struct Entry {
        JobOrder order;
        Job* job;

        static Entry Of(Job* job) { return {JobOrder::Of(job), job}; }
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
};
