/*
 * Exercises Ptr with several kinds of object. Ptr counts through a free PtrModifyRefCount overload
 * for the type it points to, and the types here differ in what their overload does when references
 * come and go: destroy at zero, only count, destroy later, ignore, or log the call. Destructors
 * add to counters owned by the test, which shows when and how often an object died. The deferred
 * queue and the probe log are globals, so the tests that use them reset them.
 */
#include "GameEngine/core/Ptr.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Counted, destroyed at zero; may own another reference.
struct Stream {
    explicit Stream(int* destroyed) : mpDestroyed(destroyed) {}
    // Virtual because a FileStream is counted through the Stream hook, which destroys it knowing
    // only a Stream*.
    virtual ~Stream() { ++*mpDestroyed; }
    RefCount mRefs;
    int* mpDestroyed;
    // Destroying a stream also drops this reference, so one last release can end a whole chain.
    Ptr<Stream> mpChild;
};
void PtrModifyRefCount(Stream* stream, int32_t delta) {
    AdjustRefCountDestroyAtZero(stream, stream->mRefs, delta);
}

// Needs no hook of its own: a FileStream* converts to Stream*, so the overload above is chosen.
struct FileStream : Stream {
    using Stream::Stream;
};

// Counted, never destroyed by a reference.
struct Location {
    RefCount mRefs;
};
// Reaching zero has no further effect, which lets the test point references at a Location on the
// stack.
void PtrModifyRefCount(Location* location, int32_t delta) {
    location->mRefs.Adjust(delta);
}

// Counted, destroyed later.
struct GpuResource {
    GpuResource(int* destroyed, int* released) : mpDestroyed(destroyed), mpReleased(released) {}
    ~GpuResource() { ++*mpDestroyed; }
    // The first of two steps at the end of a resource's life. It runs when the last reference
    // goes, while the destructor may run later, so the two have separate counters.
    static void ReleaseDevice(GpuResource* resource) { ++*resource->mpReleased; }
    RefCount mRefs;
    int* mpDestroyed;
    int* mpReleased;
};
void PtrModifyRefCount(GpuResource* resource, int32_t delta) {
    AdjustRefCountDestroyLater(resource, resource->mRefs, delta, &GpuResource::ReleaseDevice);
}

// Not counted.
struct Record {
    int mValue = 7;
};
void PtrModifyRefCount(Record* record, int32_t delta) {
    IgnoreRefCountChange(record, delta);
}

// Records every hook call, and what the reference held at that moment.
struct Probe;
// One hook call. The last field is what the watched Ptr pointed to during the call, and is null
// both when that Ptr was empty and when none was watched.
struct ProbeCall {
    Probe* object;
    int32_t delta;
    Probe* held;
};
std::vector<ProbeCall> gProbeCalls;
Ptr<Probe>* gpWatched = nullptr;
struct Probe {};
void PtrModifyRefCount(Probe* probe, int32_t delta) {
    gProbeCalls.push_back({probe, delta, gpWatched ? gpWatched->Get() : nullptr});
}

// A Ptr takes no more room than a raw pointer, so the count must live in the object.
static_assert(sizeof(Ptr<Stream>) == sizeof(Stream*));

TEST(Ptr, LastReleaseActsByHookKind) {
    int streamsDestroyed = 0;
    {
        Ptr<Stream> a(new Stream(&streamsDestroyed));
        Ptr<Stream> b = a;
        EXPECT_EQ(a->mRefs.Get(), 2);
        a.Release();
        EXPECT_EQ(streamsDestroyed, 0);
    }
    EXPECT_EQ(streamsDestroyed, 1);

    Location location;
    {
        Ptr<Location> a(&location);
        Ptr<Location> b(a);
        EXPECT_EQ(location.mRefs.Get(), 2);
    }
    EXPECT_EQ(location.mRefs.Get(), 0);

    int gpuDestroyed = 0, gpuReleased = 0;
    {
        Ptr<GpuResource> a(new GpuResource(&gpuDestroyed, &gpuReleased));
        Ptr<GpuResource> b(a);
        // Drops one of two references, so nothing is released until b goes at the end of the
        // block.
        a = nullptr;
        EXPECT_EQ(gpuReleased, 0);
    }
    // No queue installed: released, then destroyed on this thread.
    EXPECT_EQ(gpuReleased, 1);
    EXPECT_EQ(gpuDestroyed, 1);

    Record record;
    { Ptr<Record> a(&record), b(a); }
    EXPECT_EQ(record.mValue, 7);
}

std::vector<std::pair<void*, DeferredDestroyFn>> gQueued;
bool gQueueAccepts = true;
// Returning false refuses the object, and the releasing side then has to destroy it at once.
bool QueueForLater(void* object, DeferredDestroyFn destroy) {
    if (!gQueueAccepts)
        return false;
    gQueued.emplace_back(object, destroy);
    return true;
}

TEST(Ptr, DeferredDestructionGoesThroughInstalledQueue) {
    SetDeferredDestroyQueue(&QueueForLater);
    int destroyed = 0, released = 0;
    // The temporary dies at the end of this statement, which makes it the last release. The device
    // part goes immediately, while the destructor waits in the queue.
    Ptr<GpuResource>(new GpuResource(&destroyed, &released));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(destroyed, 0);
    ASSERT_EQ(gQueued.size(), 1u);
    // Plays the part of the queue's owner by running the stored function on the stored object.
    gQueued[0].second(gQueued[0].first);
    EXPECT_EQ(destroyed, 1);

    gQueueAccepts = false;
    // With the queue refusing, destruction happens within this statement: destroyed goes from 1 to
    // 2 and the queue keeps its single old entry.
    Ptr<GpuResource>(new GpuResource(&destroyed, &released));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(gQueued.size(), 1u);

    // A queue left installed would break LastReleaseActsByHookKind, which expects destruction on
    // its own thread.
    SetDeferredDestroyQueue(nullptr);
    gQueued.clear();
    gQueueAccepts = true;
}

TEST(Ptr, SelfAssignmentKeepsObjectAlive) {
    int destroyed = 0;
    Ptr<Stream> p(new Stream(&destroyed));
    Ptr<Stream>& alias = p;
    // The count is 1, so dropping the old reference before taking the new one would destroy the
    // stream in each of these assignments. The self-move must not leave p empty either.
    p = alias;
    p = p.Get();
    p = std::move(alias);
    EXPECT_EQ(destroyed, 0);
    ASSERT_NE(p.Get(), nullptr);
    EXPECT_EQ(p->mRefs.Get(), 1);
    p.Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, AssigningAReferenceTheOldObjectOwns) {
    int destroyed = 0;
    Ptr<Stream> p(new Stream(&destroyed));
    p->mpChild = new Stream(&destroyed);
    // A plain pointer does not count, so the child's count of 1 below belongs to p alone.
    Stream* const child = p->mpChild;

    // The source field lies inside the object that p is about to let go. The child must be taken
    // first, its count going 1, 2, 1, because destroying the parent also destroys the field being
    // read.
    p = p->mpChild;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(p.Get(), child);
    EXPECT_EQ(child->mRefs.Get(), 1);

    p->mpChild = new Stream(&destroyed);
    // The same trap with a move: the pointer has to be out of the field before the old parent
    // dies. That parent is the second stream destroyed, and the Release below ends the third.
    p = std::move(p->mpChild);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(p->mRefs.Get(), 1);
    p.Release();
    EXPECT_EQ(destroyed, 3);
}

TEST(Ptr, HookTakesNewReferenceBeforeDroppingOld) {
    Probe first, second;
    gProbeCalls.clear();
    {
        Ptr<Probe> p(&first);
        gpWatched = &p;
        p = &second;
        p.Release();
        // Stops watching while p still exists, since gpWatched would otherwise point at a dead
        // Ptr.
        gpWatched = nullptr;
    }
    // The four calls are +1 for the first probe on construction, the two of the assignment and the
    // -1 of Release. The emptied Ptr adds none when it is destroyed.
    ASSERT_EQ(gProbeCalls.size(), 4u);
    // +1 on the new object while the field still held the old one.
    EXPECT_EQ(gProbeCalls[1].object, &second);
    EXPECT_EQ(gProbeCalls[1].delta, 1);
    EXPECT_EQ(gProbeCalls[1].held, &first);
    // -1 on the old object once the field holds the new one.
    EXPECT_EQ(gProbeCalls[2].object, &first);
    EXPECT_EQ(gProbeCalls[2].delta, -1);
    EXPECT_EQ(gProbeCalls[2].held, &second);
    // Release clears the field before the hook runs.
    EXPECT_EQ(gProbeCalls[3].object, &second);
    EXPECT_EQ(gProbeCalls[3].delta, -1);
    EXPECT_EQ(gProbeCalls[3].held, nullptr);
    gProbeCalls.clear();
}

TEST(Ptr, NullReferencesNeverCallTheHook) {
    gProbeCalls.clear();
    {
        Ptr<Probe> empty;
        Ptr<Probe> copy(empty);
        copy = empty;
        copy = static_cast<Probe*>(nullptr);
        Ptr<Probe> moved(std::move(copy));
        EXPECT_FALSE(moved);
        EXPECT_TRUE(moved == nullptr);
    }
    EXPECT_TRUE(gProbeCalls.empty());
}

TEST(Ptr, MoveHandsOverWithoutCounting) {
    int destroyed = 0;
    Ptr<Stream> a(new Stream(&destroyed));
    Ptr<Stream> b(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b->mRefs.Get(), 1);
    Ptr<Stream> c(new Stream(&destroyed));
    // The stream c held loses its only reference and dies here, while the one handed over stays at
    // 1 throughout.
    c = std::move(b);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(c->mRefs.Get(), 1);
}

TEST(Ptr, DerivedClassUsesBaseHook) {
    int destroyed = 0;
    Ptr<FileStream> file(new FileStream(&destroyed));
    Ptr<Stream> base(file);
    EXPECT_EQ(base.Get(), file.Get());
    EXPECT_EQ(file->mRefs.Get(), 2);
    file.Release();
    EXPECT_EQ(destroyed, 0);
    // The last reference goes through the base type, yet the whole FileStream must be destroyed,
    // and only once.
    base.Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, CountedReferencesFromManyThreadsDestroyOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        int destroyed = 0;
        // Each thread works on its own element, so the threads share the stream's count but no Ptr
        // object.
        std::vector<Ptr<Stream>> held(kThreads);
        {
            // The origin is gone before any thread starts, which leaves the count at exactly 4,
            // one for each element.
            Ptr<Stream> origin(new Stream(&destroyed));
            for (Ptr<Stream>& p : held)
                p = origin;
        }
        // Holds the threads back until all have arrived, so that their counting and final releases
        // overlap as much as possible.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it. The other captures are
            // references, valid because the threads are joined within the round.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < 50; ++i) {
                    Ptr<Stream> copy(held[t]);
                    Ptr<Stream> other = copy;
                }
                held[t].Release();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Read after the joins, so the plain int is no longer being written. A lost count would
        // show as 0 or as more than 1.
        ASSERT_EQ(destroyed, 1);
    }
}

} // namespace
