/*
 * Keeps jobs ordered by Entry::Before in two parts: a sorted run, which takes a job at its end
 * unless that job comes before the last entry, and a binary heap for the others. The best job is
 * the better of the two fronts, so jobs pushed in order need no sifting. A queued job's mHeapIndex
 * says where it is: a heap slot from 0 up, or a run number coded as -2 and below. Code that moves
 * an entry must keep that index in step, since Holds, Remove and Raise start from it.
 */
#include "GameEngine/core/JobQueue.h"

namespace {

constexpr int32_t kNowhere = -1;

// Run number 0 is stored as -2 and 5 as -7, which leaves -1 free for kNowhere.
int32_t RunIndex(size_t number) { return -2 - static_cast<int32_t>(number); }
bool InRun(int32_t index) { return index <= -2; }
size_t RunNumber(int32_t index) { return static_cast<size_t>(-2 - index); }

// Consumed entries are dropped from the front of the run once they are most
// of it, so its storage stays bounded by what is queued.
constexpr size_t kCompactAfter = 64;
// Run numbers past this are brought back to 0 at the next drop, so that
// they stay within a job's index.
constexpr size_t kRenumberAfter = size_t(1) << 30;

}  // namespace

Job* JobQueue::Top() const {
    if (mLive == 0) return mHeap.empty() ? nullptr : mHeap[0].job;
    return RunFrontIsBest() ? mRun[mHead].job : mHeap[0].job;
}

bool JobQueue::RunFrontIsBest() const {
    return mHeap.empty() || !mHeap[0].Before(mRun[mHead]);
}

void JobQueue::Push(Job* job) {
    const Entry entry = Entry::Of(job);
    // The last entry may already be removed, but its keys remain and still bound the run.
    if (mRun.empty() || !entry.Before(mRun.back()))
        Append(entry);
    else
        HeapPush(entry);
}

Job* JobQueue::Pop() {
    if (mLive > 0 && RunFrontIsBest()) return PopRunFront();
    if (mHeap.empty()) return nullptr;
    Job* top = mHeap[0].job;
    HeapRemoveAt(0);
    return top;
}

bool JobQueue::Holds(const Job* job) const {
    const int32_t index = job->mHeapIndex;
    if (index >= 0) return index < static_cast<int32_t>(mHeap.size()) && mHeap[index].job == job;
    if (!InRun(index)) return false;
    const size_t number = RunNumber(index);
    // The entry must name this very job, so an index that belongs to another queue or is out of
    // date gives false.
    return number >= mRunBase + mHead && number < mRunBase + mRun.size() && mRun[number - mRunBase].job == job;
}

bool JobQueue::Remove(Job* job) {
    if (!Holds(job)) return false;
    const int32_t index = job->mHeapIndex;
    if (index >= 0) {
        HeapRemoveAt(index);
        return true;
    }
    // The slot stays, without a job, so that later entries keep their places and numbers.
    mRun[RunNumber(index) - mRunBase].job = nullptr;
    job->mHeapIndex = kNowhere;
    --mLive;
    SkipRemovedAtFront();
    return true;
}

void JobQueue::Raise(Job* job) {
    if (!Holds(job)) return;
    if (job->mHeapIndex >= 0) {
        SiftUp(job->mHeapIndex);
        return;
    }
    // Ahead of its place in the run now: it moves to the heap.
    Remove(job);
    HeapPush(Entry::Of(job));
}

// ---- the run ---------------------------------------------------------------

void JobQueue::Append(const Entry& entry) {
    mRun.push_back(entry);
    entry.job->mHeapIndex = RunIndex(mRunBase + mRun.size() - 1);
    ++mLive;
}

Job* JobQueue::PopRunFront() {
    Job* job = mRun[mHead].job;
    job->mHeapIndex = kNowhere;
    mRun[mHead].job = nullptr;
    --mLive;
    SkipRemovedAtFront();
    return job;
}

uint32_t JobQueue::TakeRunFront(Job** jobs, uint32_t count, uint32_t stopFlags, uint32_t stopState) {
    uint32_t taken = 0;
    while (taken < count && mLive > 0 && RunFrontIsBest()) {
        Entry& front = mRun[mHead];
        // The entry that stops the taking stays queued. Taken jobs keep their old mHeapIndex, but
        // Holds is false for them, as no entry names them.
        if ((front.flags & stopFlags) || (front.state & stopState)) break;
        jobs[taken++] = front.job;
        front.job = nullptr;
        --mLive;
        SkipRemovedAtFront();
    }
    return taken;
}

void JobQueue::SkipRemovedAtFront() {
    if (mLive == 0) {
        mRun.clear();
        mHead = 0;
        mRunBase = 0;
        return;
    }
    while (!mRun[mHead].job) ++mHead;
    // With 64 consumed entries, a run of 128 is compacted and one of 129 is not, so an erase moves
    // no more entries than it drops. Adding mHead to the base keeps numbers valid: number 100 at
    // place 100 is then at place 36 with base 64.
    if (mHead < kCompactAfter || mHead * 2 < mRun.size()) return;
    mRun.erase(mRun.begin(), mRun.begin() + static_cast<std::ptrdiff_t>(mHead));
    mRunBase += mHead;
    mHead = 0;
    if (mRunBase <= kRenumberAfter) return;
    mRunBase = 0;
    for (size_t i = 0; i < mRun.size(); ++i)
        if (mRun[i].job) mRun[i].job->mHeapIndex = RunIndex(i);
}

// ---- the heap --------------------------------------------------------------

void JobQueue::HeapPush(const Entry& entry) {
    mHeap.push_back(entry);
    entry.job->mHeapIndex = static_cast<int32_t>(mHeap.size() - 1);
    SiftUp(entry.job->mHeapIndex);
}

void JobQueue::HeapRemoveAt(int32_t index) {
    Job* removed = mHeap[index].job;
    const Entry last = mHeap.back();
    mHeap.pop_back();
    removed->mHeapIndex = kNowhere;
    if (index < static_cast<int32_t>(mHeap.size())) {
        Place(index, last);
        // The last entry may come from another branch, so it can belong below this slot or above
        // it; at most one of the two sifts moves it.
        SiftDown(index);
        SiftUp(last.job->mHeapIndex);
    }
}

// Takes the job's keys again: they may have moved it forward.
void JobQueue::SiftUp(int32_t index) {
    const Entry entry = Entry::Of(mHeap[index].job);
    while (index > 0) {
        const int32_t parent = (index - 1) / 2;
        if (!entry.Before(mHeap[parent])) break;
        Place(index, mHeap[parent]);
        index = parent;
    }
    // Parents have slid down into the gap, so the entry is written once, where it ends up.
    Place(index, entry);
}

void JobQueue::SiftDown(int32_t index) {
    const int32_t size = static_cast<int32_t>(mHeap.size());
    const Entry entry = mHeap[index];
    for (;;) {
        int32_t child = index * 2 + 1;
        if (child >= size) break;
        if (child + 1 < size && mHeap[child + 1].Before(mHeap[child])) ++child;
        if (!mHeap[child].Before(entry)) break;
        Place(index, mHeap[child]);
        index = child;
    }
    Place(index, entry);
}

void JobQueue::Place(int32_t index, const Entry& entry) {
    mHeap[index] = entry;
    entry.job->mHeapIndex = index;
}
