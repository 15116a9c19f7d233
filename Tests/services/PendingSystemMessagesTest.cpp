/*
 * Checks a queue of calls that any thread may fill with Post and that run on the thread calling
 * Process. Callbacks get a raw pointer, so what they point to must outlive the Process that runs
 * them. The queue is shared by all tests, and each one therefore drains it first.
 */
#include "GameEngine/services/PendingSystemMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Recorder {
    std::vector<int> mOrder;
};

struct Entry {
    Recorder* mpRecorder;
    int mValue;
    // When set, running this entry posts another one from inside Process.
    Entry* mpPostsNext = nullptr;
};

void Record(void* userData) {
    Entry* const entry = static_cast<Entry*>(userData);
    entry->mpRecorder->mOrder.push_back(entry->mValue);
    if (entry->mpPostsNext)
        PendingSystemMessages::Post(&Record, entry->mpPostsNext);
}

TEST(PendingSystemMessages, ProcessRunsEveryCallOnceInOrderIncludingThosePostedMeanwhile) {
    Recorder recorder;
    Entry late{&recorder, 4};
    // Entry 2 posts late while 3 is still waiting, so late runs last, yet within the same Process:
    // 1, 2, 3, 4.
    Entry entries[] = {{&recorder, 1}, {&recorder, 2, &late}, {&recorder, 3}};
    PendingSystemMessages::Process();
    for (Entry& entry : entries)
        PendingSystemMessages::Post(&Record, &entry);
    EXPECT_EQ(PendingSystemMessages::GetPendingCount(), 3u);

    PendingSystemMessages::Process();
    EXPECT_EQ(recorder.mOrder, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(PendingSystemMessages::GetPendingCount(), 0u);

    PendingSystemMessages::Process();
    EXPECT_EQ(recorder.mOrder.size(), 4u) << "a call runs once";
}

TEST(PendingSystemMessages, PostsFromManyThreadsGetDistinctIdsAndRunOnTheProcessingThread) {
    constexpr int kThreads = 4;
    constexpr int kPostsPerThread = 200;
    constexpr int kTotal = kThreads * kPostsPerThread;
    // Static so that the callback, which cannot capture, can reach them; hence the reset below.
    static std::atomic<int> sRuns{0};
    static std::atomic<int> sRunsElsewhere{0};
    static std::thread::id sProcessingThread;
    PendingSystemMessages::Process();
    sRuns = 0;
    sRunsElsewhere = 0;
    sProcessingThread = std::this_thread::get_id();

    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own vector, so the ids need no lock.
        posters.emplace_back([&mine = ids[size_t(t)]] {
            for (int i = 0; i < kPostsPerThread; ++i) {
                mine.push_back(PendingSystemMessages::Post(
                    [](void*) {
                        ++sRuns;
                        if (std::this_thread::get_id() != sProcessingThread)
                            ++sRunsElsewhere;
                    },
                    nullptr));
            }
        });
    }
    // This thread drains while the others post.
    while (sRuns < kTotal) {
        PendingSystemMessages::Process();
        std::this_thread::yield();
    }
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_EQ(sRuns.load(), kTotal);
    EXPECT_EQ(sRunsElsewhere.load(), 0);
    EXPECT_EQ(PendingSystemMessages::GetPendingCount(), 0u);
    std::set<uint32_t> distinct;
    for (const std::vector<uint32_t>& mine : ids)
        distinct.insert(mine.begin(), mine.end());
    EXPECT_EQ(distinct.size(), size_t(kTotal));
}

} // namespace
