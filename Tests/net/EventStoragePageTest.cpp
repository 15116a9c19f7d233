// Event storage pages filled from logger events: the key filter, the
// parent's id, the fullness rule, both trims, the id index, copies; and the
// storages over them: local ids, flushing, finding, deleting from an id,
// iteration, reading back, and the storage lock while threads add events.

#include "../handles/FaultyLocation.h"
#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace HandleTest;

using Keys = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

// Logger events made in a heap of their own, as a logging thread makes them.
class LoggerEvents {
public:
    // `keys` in the event's group order (the logger puts the newest key
    // first, so they are added last to first).
    EventLoggerEvent* Make(uint32_t loggerID, const Keys& keys, int32_t severity = 10,
                           EventLoggerEvent* parent = nullptr) {
        EventLoggerEvent* const event = mHeap.New<EventLoggerEvent>(&mHeap);
        event->mEventID = loggerID;
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            event->AddValue(Symbol(key->c_str()), EventValue::MakeInt64(int64_t(loggerID), severity), 0);
        event->SetParent(parent);
        return event;
    }

private:
    LinearHeap mHeap{1 << 16};
};

Keys KeysOf(const EventLoggerEvent& event) {
    Keys keys;
    static const char* const kKnown[] = {"A", "B", "C", "Frame", "EventParentID"};
    for (const EventValueGroup* group = event.GetFirstGroup(); group; group = group->mpNext) {
        std::string name = "?";
        for (const char* known : kKnown)
            if (group->mKey == Symbol(known))
                name = known;
        keys.push_back(name);
    }
    return keys;
}

Ids IdsOf(const EventStoragePage& page) {
    Ids ids;
    page.ForEachEvent([&ids](const EventLoggerEvent& event) { ids.push_back(event.mEventID); });
    return ids;
}

Ids Forward(EventStorage& storage) {
    Ids ids;
    for (EventStorage::Iterator it = storage.Begin(); !it.IsEnd(); it.Next())
        ids.push_back(it.GetEvent()->mEventID);
    return ids;
}

Ids Backward(EventStorage& storage) {
    Ids ids;
    for (EventStorage::Iterator it = storage.Last(); !it.IsEnd(); it.Prev())
        ids.push_back(it.GetEvent()->mEventID);
    return ids;
}

const uint32_t kToTheEnd = std::numeric_limits<uint32_t>::max();

// Which events a filter keeps and with which groups, in the event's order.
TEST(EventLogFilter, KeepsPassingEventsWithTheirPassingGroups) {
    struct Case {
        const char* name;
        Keys included;
        Keys excluded;
        Keys eventKeys;
        bool expectStored;
        Keys expectKeys;
    };
    const Case cases[] = {
        {"empty included set passes every key", {}, {}, {"A", "B"}, true, {"A", "B"}},
        {"only included keys are kept", {"A"}, {}, {"A", "B"}, true, {"A"}},
        {"included keys keep the event's order", {"B", "A"}, {}, {"A", "C", "B"}, true, {"A", "B"}},
        {"no passing key stores nothing", {"C"}, {}, {"A", "B"}, false, {}},
        {"an event without groups never passes", {}, {}, {}, false, {}},
        {"an excluded key never passes", {}, {"A"}, {"A", "B"}, true, {"B"}},
        {"excluded wins over included", {"A"}, {"A"}, {"A"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLogFilter filter;
        for (const std::string& key : c.included)
            filter.AddIncludedKey(Symbol(key.c_str()));
        for (const std::string& key : c.excluded)
            filter.mExcludedKeys.insert(Symbol(key.c_str()));
        LoggerEvents logger;
        EventLoggerEvent* const event = logger.Make(40, c.eventKeys);
        EventStorage storage;
        EventLoggerEvent* const stored = storage.AddEvent(filter, *event);
        ASSERT_EQ(c.expectStored, stored != nullptr);
        EXPECT_EQ(c.expectStored, filter.PassesEvent(*event));
        if (!stored) {
            EXPECT_TRUE(!storage.GetCurrentPage() || storage.GetCurrentPage()->GetEventCount() == 0);
            continue;
        }
        EXPECT_EQ(c.expectKeys, KeysOf(*stored));
        EXPECT_EQ(1u, stored->mEventID);
    }
}

// The stored severity is the event's, also when the values that carried it
// were filtered out; a child carries its parent's local id first when the
// filter passes "EventParentID", an outermost event never.
TEST(EventStoragePage, StoredEventKeepsSeverityAndNamesItsParent) {
    struct Case {
        const char* name;
        Keys included;
        bool child;
        Keys expectKeys;
    };
    const Case cases[] = {
        {"child, every key", {}, true, {"EventParentID", "A", "B"}},
        {"child, parent key filtered out", {"A", "B"}, true, {"A", "B"}},
        {"child, only the parent key and one other", {"EventParentID", "B"}, true, {"EventParentID", "B"}},
        {"outermost event", {}, false, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLogFilter filter;
        for (const std::string& key : c.included)
            filter.AddIncludedKey(Symbol(key.c_str()));
        LoggerEvents logger;
        EventLoggerEvent* const parent = logger.Make(500, {"C"});
        EventLoggerEvent* const event = logger.Make(501, {"A", "B"}, 0, c.child ? parent : nullptr);
        event->FindGroup(Symbol("A"))->GetFirstValue()->mSeverity = 25;
        event->mMaxSeverity = 25;
        EventStorage storage;
        storage.mLastEventID = 6;
        EventLoggerEvent* const stored = storage.AddEvent(filter, *event);
        ASSERT_NE(nullptr, stored);
        EXPECT_EQ(c.expectKeys, KeysOf(*stored));
        EXPECT_EQ(25, stored->mMaxSeverity);
        // The parent's id is reserved first, the child's comes after it.
        EXPECT_EQ(c.child ? 8u : 7u, stored->mEventID);
        const EventValueGroup* const parentID = stored->FindGroup(Symbol("EventParentID"));
        if (c.expectKeys.front() == "EventParentID") {
            ASSERT_NE(nullptr, parentID);
            EXPECT_EQ(7, parentID->GetFirstValue()->ToInt64());
            EXPECT_EQ(0, parentID->GetFirstValue()->mSeverity);
        } else {
            EXPECT_EQ(nullptr, parentID);
        }
    }
}

// Local ids run from 1 in arrival order; a parent that arrives after its
// child keeps the id reserved for it then, and the reservation is gone
// once the parent has been offered.
TEST(EventStorage, LocalIdsCountFromOneAndKeepAParentsReservedId) {
    LoggerEvents logger;
    EventLogFilter filter;
    EventStorage storage;
    EventLoggerEvent* const first = logger.Make(90, {"A"});
    EventLoggerEvent* const parent = logger.Make(91, {"A"});
    EventLoggerEvent* const child = logger.Make(92, {"B"}, 10, parent);
    EventLoggerEvent* const grandchild = logger.Make(93, {"C"}, 10, child);

    EXPECT_EQ(1u, storage.AddEvent(filter, *first)->mEventID);
    // Innermost first, as events end: the child's and parent's ids are
    // reserved when the grandchild is stored.
    EventLoggerEvent* const storedGrandchild = storage.AddEvent(filter, *grandchild);
    EventLoggerEvent* const storedChild = storage.AddEvent(filter, *child);
    EventLoggerEvent* const storedParent = storage.AddEvent(filter, *parent);
    EXPECT_EQ(3u, storedGrandchild->mEventID);
    EXPECT_EQ(2u, storedChild->mEventID);
    EXPECT_EQ(4u, storedParent->mEventID);
    EXPECT_EQ(2, storedGrandchild->FindGroup(Symbol("EventParentID"))->GetFirstValue()->ToInt64());
    EXPECT_EQ(4, storedChild->FindGroup(Symbol("EventParentID"))->GetFirstValue()->ToInt64());
    EXPECT_EQ(4u, storage.mLastEventID);

    // An event the filter refuses still ends its reservation.
    EventLogFilter none;
    none.AddIncludedKey(Symbol("nothing"));
    EventLoggerEvent* const refusedParent = logger.Make(94, {"A"});
    EventLoggerEvent* const refusedChild = logger.Make(95, {"A"}, 10, refusedParent);
    EXPECT_EQ(6u, storage.AddEvent(filter, *refusedChild)->mEventID);
    EXPECT_EQ(nullptr, storage.AddEvent(none, *refusedParent));
    EXPECT_EQ(7u, storage.LocalIDFor(*refusedParent));

    EXPECT_EQ(Ids({1, 3, 2, 4, 6}), IdsOf(*storage.GetCurrentPage()));
    for (const uint32_t id : {1u, 2u, 3u, 4u, 6u})
        EXPECT_EQ(id, storage.FindEvent(id)->mEventID) << id;
    EXPECT_EQ(nullptr, storage.FindEvent(5));
    EXPECT_EQ(nullptr, storage.FindEvent(0));
}

// Fills the page with events of one key until `done` says so.
template <class Done>
uint32_t FillPage(EventStoragePage& page, Done done) {
    uint32_t id = 0;
    while (!done() && id < 100000) {
        EventLoggerEvent* const event = page.AddEvent(++id);
        event->AddValue(Symbol("Frame"), EventValue::MakeInt64(id, 0), 0);
    }
    return id;
}

// Full takes four heap pages with less than 2048 bytes left: three pages
// are never full, however little room is left in the third.
TEST(EventStoragePage, IsFullFromFourHeapPagesWithLittleRoom) {
    EventStoragePage page;
    const LinearHeap& heap = page.GetHeap();
    uint32_t leastLeftInThird = ~0u;
    bool fullEarly = false;
    FillPage(page, [&] {
        if (heap.GetPageCount() == 3)
            leastLeftInThird = std::min(leastLeftInThird, heap.GetRemaining());
        fullEarly = fullEarly || page.IsFull();
        return heap.GetPageCount() == 4;
    });
    EXPECT_FALSE(fullEarly);
    EXPECT_LT(leastLeftInThird, 256u);   // the third page was all but used up
    EXPECT_GE(heap.GetRemaining(), EventStoragePage::kFullBelowBytes);
    EXPECT_FALSE(page.IsFull());
    FillPage(page, [&] { return heap.GetRemaining() < EventStoragePage::kFullBelowBytes; });
    EXPECT_EQ(4, heap.GetPageCount());
    EXPECT_TRUE(page.IsFull());
}

// Trimming drops the oldest heap pages with their events: without `all` it
// stops at three pages; with `all` it empties the page, which stays usable.
TEST(EventStoragePage, TrimDropsTheOldestHeapPages) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "to three pages");
        EventStoragePage page;
        const LinearHeap& heap = page.GetHeap();
        const uint32_t last =
            FillPage(page, [&] { return heap.GetPageCount() == 6 && heap.GetRemaining() < 1024; });
        page.Trim(all);
        if (all) {
            EXPECT_EQ(0u, page.GetEventCount());
            for (uint32_t id = 1; id <= last; ++id)
                ASSERT_EQ(nullptr, page.FindEvent(id)) << id;
            ASSERT_NE(nullptr, page.AddEvent(last + 1));
            EXPECT_EQ(Ids{last + 1}, IdsOf(page));
            continue;
        }
        EXPECT_EQ(3, heap.GetPageCount());
        const Ids kept = IdsOf(page);
        ASSERT_FALSE(kept.empty());
        // The newest events stay, consecutive up to the last; the rest are gone.
        EXPECT_EQ(last, kept.back());
        EXPECT_EQ(last - kept.front() + 1, uint32_t(kept.size()));
        EXPECT_EQ(uint32_t(kept.size()), page.GetEventCount());
        for (uint32_t id = 1; id < kept.front(); ++id)
            ASSERT_EQ(nullptr, page.FindEvent(id)) << id;
        for (const uint32_t id : kept)
            ASSERT_EQ(id, page.FindEvent(id)->mEventID) << id;
        EXPECT_FALSE(page.IsFull());
    }
}

// Ids 10007 apart share a bucket: each is found, and removing one leaves
// the other found.
TEST(EventStoragePage, IdsSharingABucketAreFoundAndRemovedApart) {
    const uint32_t base = 5;
    const uint32_t apart[] = {base, base + EventStoragePage::kBucketCount, base + 2 * EventStoragePage::kBucketCount};
    for (const uint32_t removed : apart) {
        SCOPED_TRACE(removed);
        EventStoragePage page;
        for (const uint32_t id : apart)
            page.AddEvent(id);
        page.RemoveEvent(page.FindEvent(removed));
        for (const uint32_t id : apart) {
            if (id == removed)
                EXPECT_EQ(nullptr, page.FindEvent(id));
            else
                EXPECT_EQ(id, page.FindEvent(id)->mEventID);
        }
        EXPECT_EQ(2u, page.GetEventCount());
        EXPECT_EQ(nullptr, page.FindEvent(base + 1));
    }
}

// A copy has the version, session and every event with its values, in its
// own heap.
TEST(EventStoragePage, CopyFromTakesEveryEventIntoItsOwnHeap) {
    EventStoragePage source;
    source.mVersion = 3;
    source.mSessionID = 1450000000;
    for (uint32_t id = 1; id <= 50; ++id)
        source.AddEvent(id)->AddValue(Symbol("Frame"), EventValue::MakeInt64(id * 3, 10), 0);
    EventStoragePage copy(1024);
    ASSERT_TRUE(copy.CopyFrom(source));
    source.Trim(true);
    EXPECT_EQ(3, copy.mVersion);
    EXPECT_EQ(1450000000u, copy.mSessionID);
    EXPECT_EQ(50u, copy.GetEventCount());
    for (uint32_t id = 1; id <= 50; ++id) {
        const EventLoggerEvent* const event = copy.FindEvent(id);
        ASSERT_NE(nullptr, event);
        EXPECT_EQ(&copy.GetHeap(), event->GetHeap());
        EXPECT_EQ(int64_t(id * 3), event->FindGroup(Symbol("Frame"))->GetFirstValue()->ToInt64());
    }
}

// The logger's number calls write a key's values in place, in runs; its
// general add appends them one at a time. Random scripts logged either way
// into a storage (nested events, events ended and opened again, a run past
// the logging thread's heap page, the storage's page filling and trimmed
// mid-script, on this thread and another) give the same stored bytes and
// the same page heap fill after every event.
class StorageLog final : public EventLog {
public:
    explicit StorageLog(EventStorage& storage) : mStorage(storage) { Register(); }
    ~StorageLog() override { Unregister(); }
    int OnEvent(EventLoggerEvent* event) override {
        mStorage.AddEvent(mFilter, *event);
        const EventStoragePage* const page = mStorage.GetCurrentPage();
        mFills.push_back(page ? page->GetMemoryBytes() * 100000 + page->GetHeap().GetRemaining() : 0);
        return 1;
    }
    std::vector<uint64_t> mFills;

private:
    EventStorage& mStorage;
    EventLogFilter mFilter;
};

void LogRandomScript(uint32_t seed, bool bNumberCalls) {
    static const Symbol kKeys[] = {Symbol("A"), Symbol("B"), Symbol("Frame")};
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
    const auto add = [bNumberCalls](Symbol key, bool bDouble, int64_t value, int severity) {
        if (bNumberCalls && bDouble)
            EventLogger::AddDoubleValue(key, double(value) / 4.0, severity, 0);
        else if (bNumberCalls)
            EventLogger::AddIntValue(key, value, severity, 0);
        else
            EventLogger::AddValue(key,
                                  bDouble ? EventValue::MakeDouble(double(value) / 4.0, severity)
                                          : EventValue::MakeInt64(value, severity),
                                  0);
    };
    int open = 0;
    for (int step = 0; step < 600; ++step) {
        const int roll = pick(100);
        if (roll < 10 && open < 4) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            ++open;
        } else if (roll < 20 && open > 0) {
            EventLogger::EndEvent();
            --open;
        } else if (roll < 24 && open > 0) {
            EventLogger::EndEvent();
            EventLogger::BeginEvent(__FILE__, __LINE__);
        } else if (roll == 24 && open > 0) {
            for (int64_t i = 0; i < int64_t(EventLogger::kThreadHeapPageSize / 12); ++i)
                add(kKeys[0], false, i, 0);
        } else {
            const Symbol key = kKeys[pick(3)];
            const bool bDouble = pick(4) == 0;
            static constexpr int kSeverities[] = {0, 0, 1, 10, 19};
            for (int n = pick(12); n >= 0; --n)
                add(key, bDouble, int64_t(random()) - int64_t(1u << 31), kSeverities[pick(5)]);
        }
    }
    for (; open > 0; --open)
        EventLogger::EndEvent();
}

struct LoggedStorage {
    MetaStreamTest::Bytes mBytes;
    std::vector<uint64_t> mFills;
};

LoggedStorage LogIntoStorage(uint32_t seed, bool bNumberCalls) {
    EventLogger::Initialize();
    EventStorage storage;
    storage.SetPageSize(8192);
    LoggedStorage logged;
    {
        StorageLog log(storage);
        LogRandomScript(seed, bNumberCalls);
        std::thread other([seed, bNumberCalls] { LogRandomScript(seed + 1000, bNumberCalls); });
        other.join();
        logged.mFills = log.mFills;
    }
    EventLogger::Shutdown();
    logged.mBytes = MetaStreamTest::WriteObject(storage);
    return logged;
}

TEST(EventStoragePage, LoggedScriptsStoreAlikeThroughTheNumberCallsAndTheGeneralAdd) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const LoggedStorage general = LogIntoStorage(seed, false);
        const LoggedStorage numbers = LogIntoStorage(seed, true);
        EXPECT_LT(10u, general.mFills.size());
        EXPECT_EQ(general.mFills, numbers.mFills);
        EXPECT_TRUE(general.mBytes == numbers.mBytes);
    }
}

// Storages on disk: registered with the object cache under a name in the
// test folder, as the session log registers its own.
class EventStorageFiles : public HandleFixture {
protected:
    void TearDown() override {
        mhStorage.Clear();
        HandleFixture::TearDown();
    }

    EventStorage& MakeStorage(const char* name) {
        EventStorage* const storage = new EventStorage();
        storage->mName = name;
        HandleObjectInfoRegistry::Get()->SetObject(mhStorage, mLocation->GetAddress().CreateChild(Symbol(name)),
                                                   storage, GetMetaClassDescription<EventStorage>());
        return *storage;
    }

    void Add(EventStorage& storage, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            storage.AddEvent(mFilter, *mLogger.Make(++mLoggerID, {"Frame"}));
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

    Handle<EventStorage> mhStorage;
    LoggerEvents mLogger;
    EventLogFilter mFilter;
    uint32_t mLoggerID = 1000;
};

// A flush names the page after the storage and its last id, saves the
// storage too, and a second flush without new events writes nothing.
TEST_F(EventStorageFiles, TwoFlushesWithoutNewEventsWriteOnePage) {
    EventStorage& storage = MakeStorage("session_1450000000.estore");
    Add(storage, 37);
    storage.FlushPage();
    ASSERT_TRUE(Exists("session_1450000000_Page37.epage"));
    EXPECT_TRUE(Exists("session_1450000000.estore"));
    EXPECT_EQ(nullptr, storage.GetCurrentPage());
    ASSERT_EQ(1, storage.mPages.GetSize());
    EXPECT_EQ(37u, storage.mPages[0].mMaxEventID);
    EXPECT_EQ("session_1450000000_Page37.epage", storage.mPages[0].mhPage->mFlushedNameOnDisk.ToStdString());

    storage.FlushPage();
    storage.EnsureCurrentPage();
    storage.FlushPage();
    EXPECT_EQ(1, storage.mPages.GetSize());
    EXPECT_EQ((std::vector<std::string>{"session_1450000000.estore", "session_1450000000_Page37.epage"}),
              ListFolder(mFolder));

    // What the page file holds is what was flushed.
    EventStoragePage read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("session_1450000000_Page37.epage"), read));
    EXPECT_EQ(37u, read.GetEventCount());
    EXPECT_EQ(37u, read.GetLastEvent()->mEventID);
}

// A page that fills on another thread waits for the main thread: the next
// event the main thread adds writes it.
TEST_F(EventStorageFiles, AFullPageIsWrittenByTheMainThreadOnly) {
    EventStorage& storage = MakeStorage("filled.estore");
    std::thread worker([&] {
        LoggerEvents logger;
        uint32_t id = 0;
        while (!(storage.GetCurrentPage() && storage.GetCurrentPage()->IsFull()) && id < 100000)
            storage.AddEvent(mFilter, *logger.Make(++id, {"Frame"}));
    });
    worker.join();
    ASSERT_TRUE(storage.GetCurrentPage() && storage.GetCurrentPage()->IsFull());
    EXPECT_EQ(0, storage.mPages.GetSize());
    const uint32_t last = storage.mLastEventID;
    Add(storage, 1);
    EXPECT_EQ(nullptr, storage.GetCurrentPage());
    ASSERT_EQ(1, storage.mPages.GetSize());
    EXPECT_EQ(last + 1, storage.mPages[0].mMaxEventID);
    EXPECT_TRUE(Exists("filled_Page" + std::to_string(last + 1) + ".epage"));
}

// A page the budget has no room for is dropped with its events: its entry
// stays with an empty handle, and the flushed pages before it are kept.
TEST_F(EventStorageFiles, APageTheBudgetRefusesIsDropped) {
    EventLogFileBudget budget;
    ASSERT_TRUE(budget.Configure(mLocation, 1000000, Set<String>{"tight"}, "tight"));
    EventStorage& storage = MakeStorage("tight.estore");
    storage.SetFileBudget(&budget);
    Add(storage, 3);
    storage.FlushPage();
    ASSERT_EQ(1, storage.mPages.GetSize());
    EXPECT_FALSE(storage.mPages[0].mhPage.IsEmpty());

    EventLogFileBudget none;
    ASSERT_TRUE(none.Configure(mLocation, 0, Set<String>{"tight"}, "other"));
    storage.SetFileBudget(&none);
    Add(storage, 2);
    storage.FlushPage();
    storage.SetFileBudget(&budget);
    EXPECT_EQ(nullptr, storage.GetCurrentPage());
    ASSERT_EQ(2, storage.mPages.GetSize());
    EXPECT_TRUE(storage.mPages[1].mhPage.IsEmpty());
    EXPECT_EQ(5u, storage.mPages[1].mMaxEventID);
    EXPECT_FALSE(Exists("tight_Page5.epage"));
    EXPECT_EQ(Ids({1, 2, 3}), Forward(storage));
    EXPECT_EQ(nullptr, storage.FindEvent(4));
}

// A storage without a handle never flushes: its page is trimmed instead and
// keeps its newest events.
TEST(EventStorage, WithoutALocationTheCurrentPageIsTrimmed) {
    LoggerEvents logger;
    EventLogFilter filter;
    EventStorage storage;
    uint32_t id = 0;
    while (storage.mLastEventID < 5000)
        storage.AddEvent(filter, *logger.Make(++id, {"Frame"}));
    ASSERT_NE(nullptr, storage.GetCurrentPage());
    EXPECT_LE(storage.GetCurrentPage()->GetHeap().GetPageCount(), EventStoragePage::kFullHeapPages);
    EXPECT_EQ(5000u, storage.GetCurrentPage()->GetLastEvent()->mEventID);
    EXPECT_EQ(0, storage.mPages.GetSize());
}

// Cutting back from an id, over three flushed pages (ids 1-3, 4-6, 7-9)
// and a current page (10-11).
TEST_F(EventStorageFiles, DeleteEventsFromCutsPagesAndFiles) {
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t end;
        Ids expectIds;
        std::vector<std::string> expectPages;
    };
    const std::vector<std::string> all = {"log_Page3.epage", "log_Page6.epage", "log_Page9.epage"};
    const Case cases[] = {
        {"beyond every id", 12, kToTheEnd, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, all},
        {"beyond the flushed pages: the current page only", 11, kToTheEnd, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, all},
        {"a range inside the current page", 10, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}, all},
        {"inside the second page", 5, kToTheEnd, {1, 2, 3, 4}, {"log_Page3.epage", "log_Page6.epage"}},
        {"the second page's first id", 4, kToTheEnd, {1, 2, 3}, {"log_Page3.epage"}},
        {"a range in the first page drops every later page", 2, 3, {1, 3}, {"log_Page3.epage"}},
        {"everything", 1, kToTheEnd, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mhStorage.Clear();
        DropUnreferencedRecords();
        for (const auto& entry : std::filesystem::directory_iterator(mFolder))
            std::filesystem::remove(entry.path());
        ResourceDirectory::RefreshAll();
        EventStorage& storage = MakeStorage("log.estore");
        for (int page = 0; page < 3; ++page) {
            Add(storage, 3);
            storage.FlushPage();
        }
        Add(storage, 2);
        ASSERT_EQ(Ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), Forward(storage));

        storage.DeleteEventsFrom(c.first, c.end);
        EXPECT_EQ(c.expectIds, Forward(storage));
        ResourceDirectory::RefreshAll();
        std::vector<std::string> pages;
        for (const std::string& name : ListFolder(mFolder))
            if (name.ends_with(".epage"))
                pages.push_back(name);
        EXPECT_EQ(c.expectPages, pages);
        EXPECT_EQ(int32_t(c.expectPages.size()), storage.mPages.GetSize());
    }
}

// Iteration runs over the flushed pages, then the current page, forward and
// back, skipping empty pages and a page whose save failed.
TEST_F(EventStorageFiles, IterationCrossesPagesBothWays) {
    EventStorage& storage = MakeStorage("walk.estore");
    EXPECT_TRUE(storage.Begin() == EventStorage::Iterator());
    EXPECT_TRUE(storage.Last().IsEnd());
    Add(storage, 2);
    storage.FlushPage();
    storage.mPages.AddElement()->mMaxEventID = 2;   // a page whose save failed
    Add(storage, 3);
    storage.FlushPage();
    storage.EnsureCurrentPage();                     // empty current page
    EXPECT_EQ(Ids({1, 2, 3, 4, 5}), Forward(storage));
    EXPECT_EQ(Ids({5, 4, 3, 2, 1}), Backward(storage));
    Add(storage, 1);
    EXPECT_EQ(Ids({1, 2, 3, 4, 5, 6}), Forward(storage));
    EXPECT_EQ(Ids({6, 5, 4, 3, 2, 1}), Backward(storage));

    EventStorage::Iterator it = storage.Begin();
    it.Next();
    it.Next();
    EXPECT_EQ(3u, it.GetEvent()->mEventID);
    it.Prev();
    EXPECT_EQ(2u, it.GetEvent()->mEventID);
    for (const uint32_t id : {1u, 2u, 3u, 5u, 6u})
        EXPECT_EQ(id, storage.FindEvent(id)->mEventID) << id;
    EXPECT_EQ(nullptr, storage.FindEvent(7));
}

// A storage read back from its file has its flushed pages and its unflushed
// page as the current page.
TEST_F(EventStorageFiles, ReadBackKeepsTheCurrentPage) {
    EventStorage& storage = MakeStorage("kept.estore");
    Add(storage, 4);
    storage.FlushPage();
    Add(storage, 3);
    ASSERT_TRUE(storage.SaveWhereLoaded());

    EventStorage read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("kept.estore"), read));
    EXPECT_EQ(7u, read.mLastEventID);
    ASSERT_EQ(1, read.mPages.GetSize());
    EXPECT_EQ(4u, read.mPages[0].mMaxEventID);
    ASSERT_NE(nullptr, read.GetCurrentPage());
    EXPECT_EQ(Ids({5, 6, 7}), IdsOf(*read.GetCurrentPage()));
    EXPECT_EQ(Ids({1, 2, 3, 4, 5, 6, 7}), Forward(read));
}

// Four threads add events while the main thread flushes, cuts back,
// iterates and copies the storage: every step holds the storage's lock, so
// nothing races, and the ids handed out are unique.
class EventStorageThreads : public EventStorageFiles {};

TEST_F(EventStorageThreads, AddWhileTheMainThreadFlushesDeletesIteratesAndCopies) {
    EventStorage& storage = MakeStorage("busy.estore");
    constexpr int kThreads = 4;
    constexpr int kEventsPerThread = 1500;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    std::vector<std::vector<uint32_t>> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            LoggerEvents logger;
            EventLogFilter filter;
            for (int i = 0; i < kEventsPerThread; ++i) {
                EventLoggerEvent* const event = logger.Make(uint32_t(t * kEventsPerThread + i + 1), {"Frame"});
                // As a store does under the logger's lock: the record is
                // read before the main thread may cut it away.
                Win32::ScopedLock lock(storage.GetLock());
                if (EventLoggerEvent* const stored = storage.AddEvent(filter, *event))
                    ids[t].push_back(stored->mEventID);
            }
            --running;
        });
    }
    int rounds = 0;
    while (running.load() > 0 || rounds < 4) {
        ++rounds;
        storage.FlushPage();
        uint32_t walked = 0;
        for (EventStorage::Iterator it = storage.Begin(); !it.IsEnd() && walked < 200; it.Next())
            ++walked;
        {
            EventStorage copy(storage);
            Forward(copy);
        }
        uint32_t lastID;
        {
            Win32::ScopedLock lock(storage.GetLock());
            lastID = storage.mLastEventID;
        }
        if (rounds % 8 == 0)
            storage.DeleteEventsFrom(lastID > 50 ? lastID - 50 : 1, kToTheEnd);
        storage.FindEvent(lastID);
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> every;
    for (const auto& list : ids)
        every.insert(every.end(), list.begin(), list.end());
    std::sort(every.begin(), every.end());
    EXPECT_EQ(size_t(kThreads * kEventsPerThread), every.size());
    EXPECT_TRUE(std::adjacent_find(every.begin(), every.end()) == every.end());
    EXPECT_EQ(uint32_t(kThreads * kEventsPerThread), storage.mLastEventID);
}

} // namespace
