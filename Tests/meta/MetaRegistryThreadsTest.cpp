#include "GameEngine/meta/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<MetaClassDescription*> MakeRegistered(const char* prefix, int count) {
    std::vector<MetaClassDescription*> made;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        made.push_back(CreateRuntimeMetaClassDescription(name.c_str(), 4, 0));
        made.back()->Insert();
    }
    return made;
}

std::vector<MetaClassDescription*> ListedDescriptions() {
    std::vector<MetaClassDescription*> listed;
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
        listed.push_back(d);
    return listed;
}

// Look-ups taking turns between this thread and short-lived others (the
// first of which may be the first thread to look a type up at all): after
// each one the description it found is first, whichever thread found it
// before.
TEST(MetaRegistryThreads, LookupsTakingTurnsBetweenThreadsEachMoveTheirHitFirst) {
    const std::vector<MetaClassDescription*> probes = MakeRegistered("TurnProbe", 3);
    const struct {
        bool otherThread;
        int probe;
    } kSteps[] = {{true, 2}, {true, 1}, {false, 0}, {true, 1}, {false, 0}, {true, 0}, {false, 1}, {false, 1},
                  {true, 2}, {false, 1}, {false, 0}, {true, 0}, {true, 2}, {false, 2}};
    for (const auto& step : kSteps) {
        MetaClassDescription* const wanted = probes[size_t(step.probe)];
        MetaClassDescription* found = nullptr;
        if (step.otherThread)
            std::thread([&] { found = FindMetaClassDescription(wanted->mHash); }).join();
        else
            found = FindMetaClassDescription(wanted->mHash);
        EXPECT_EQ(found, wanted);
        EXPECT_EQ(GetFirstMetaClassDescription(), wanted) << wanted->mpTypeInfoName;
    }
}

// Look-ups by name from several threads (most without the registry lock, some
// through a name two descriptions share), while another thread registers new
// types and a third reads the list and looks up by extension. Every look-up
// answers its own description; afterwards the list holds every description
// once, and its first is the last hit of one of the threads.
TEST(MetaRegistryThreads, LookupsInsertionsAndListReadsAgree) {
    const std::vector<MetaClassDescription*> probes = MakeRegistered("ThreadProbe", 128);
    MetaClassDescription* const sharedOlder = CreateRuntimeMetaClassDescription("ThreadSharedProbe", 4, 0);
    MetaClassDescription* const sharedNewer = CreateRuntimeMetaClassDescription("ThreadSharedProbe", 8, 0);
    sharedOlder->mpExt = "threadolder";
    sharedOlder->Insert();
    sharedNewer->Insert();
    const Symbol sharedName("ThreadSharedProbe");

    constexpr int kReaders = 4;
    constexpr int kLookups = 20000;
    constexpr int kInserted = 64;
    std::atomic<int> wrong{0};
    std::vector<MetaClassDescription*> lastHits(kReaders + 1, nullptr);
    std::vector<MetaClassDescription*> inserted(kInserted, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            uint32_t seed = 77u + uint32_t(t);
            for (int i = 0; i < kLookups; ++i) {
                seed = seed * 1103515245u + 12345u;
                if (seed % 97 == 0) {
                    MetaClassDescription* const found = FindMetaClassDescription(sharedName);
                    wrong += found != sharedOlder && found != sharedNewer;
                    lastHits[size_t(t)] = found;
                    continue;
                }
                MetaClassDescription* const wanted = probes[(seed >> 8) % probes.size()];
                wrong += FindMetaClassDescription(wanted->mHash) != wanted;
                lastHits[size_t(t)] = wanted;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kInserted; ++i) {
            const std::string name = "ThreadInserted" + std::to_string(i);
            MetaClassDescription* const made = CreateRuntimeMetaClassDescription(name.c_str(), 4, 0);
            made->Insert();
            inserted[size_t(i)] = made;
            wrong += FindMetaClassDescription(made->mHash) != made;
            lastHits[kReaders] = made;
        }
    });
    std::thread watcher([&] {
        for (int i = 0; i < 2000; ++i) {
            wrong += GetFirstMetaClassDescription() == nullptr;
            const MetaClassDescription* const byExtension = FindMetaClassDescriptionByExtension("THREADOLDER");
            wrong += byExtension != sharedOlder;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    watcher.join();

    EXPECT_EQ(wrong.load(), 0);
    const std::vector<MetaClassDescription*> listed = ListedDescriptions();
    std::vector<MetaClassDescription*> everyOne = probes;
    everyOne.insert(everyOne.end(), inserted.begin(), inserted.end());
    everyOne.push_back(sharedOlder);
    everyOne.push_back(sharedNewer);
    for (MetaClassDescription* d : everyOne)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), d), 1) << d->mpTypeInfoName;
    ASSERT_FALSE(listed.empty());
    // The watcher's extension look-ups also move a hit to the front.
    lastHits.push_back(sharedOlder);
    EXPECT_NE(std::find(lastHits.begin(), lastHits.end(), listed.front()), lastHits.end());
}

}
