// Event-log stores ("estore") and pages ("epage"): their stored forms read
// from files written from the layout and written back byte for byte, the
// page hash, the current page's heap, refusals of damaged events, the merge
// of values read into an event, and saving, copying and deleting through the
// file budget and the background saves.

#include "../fuzz/EventStorageFuzzInputs.h"
#include "../fuzz/FuzzReplay.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/EngineSession.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/net/EventLogFileBudget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace HandleTest;
using EventStorageFuzz::StoredEvent;
using PageEntry = EventStorage::PageEntry;
using EventStorageFuzz::StoredPage;
using EventStorageFuzz::StoredStore;
using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;
using MetaStreamTest::FirstSection;

class EventStorageTest : public HandleFixture {
protected:
    bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

    // Meta operation `id` on the stored resource `name` of the test folder.
    template <class T>
    int32_t OnResource(T* object, int32_t id, const char* name) {
        ResourceSaveRequest request;
        request.mName = Symbol(name);
        request.mpLocation = mLocation;
        return PerformMetaOperation(object, GetMetaClassDescription<T>(), nullptr, id, MetaOperationNotHandled,
                                    &request);
    }

    // A budget over the test folder for the files named "page*", "list*" and
    // "log*".
    std::unique_ptr<EventLogFileBudget> MakeBudget(int64_t bytes) {
        auto budget = std::make_unique<EventLogFileBudget>();
        const int32_t clamped = bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
        EXPECT_TRUE(budget->Configure(mLocation, clamped, Set<String>{"page", "list", "log"}, "active"));
        return budget;
    }

    static EventStoragePage MakePage(uint32_t events) {
        EventStoragePage page;
        for (uint32_t id = 1; id <= events; ++id)
            page.AddEvent(id)->AddValue(Symbol("Frame"), EventValue::MakeInt64(id, 0), 0);
        return page;
    }
};

// The values of one key in order; empty without the key.
std::vector<const EventValue*> ValuesOf(const EventLoggerEvent& event, const char* key) {
    std::vector<const EventValue*> values;
    if (const EventValueGroup* const group = event.FindGroup(Symbol(key))) {
        for (const EventValue& value : group->GetValues())
            values.push_back(&value);
    }
    return values;
}

std::vector<uint32_t> EventIds(const EventStoragePage& page) {
    std::vector<uint32_t> ids;
    page.ForEachEvent([&ids](const EventLoggerEvent& event) { ids.push_back(event.mEventID); });
    return ids;
}

// A page of three events read from its layout: members, list order, each
// event by id (5 and 10012 share bucket 5), typed values with their merge
// bytes; and it writes the same bytes back.
TEST_F(EventStorageTest, PageReadsItsStoredFormAndWritesItBack) {
    const StoredPage stored = EventStorageFuzz::StoredPages()[1];
    const Bytes file = EventStorageFuzz::WriteStoredPage(stored);
    EventStoragePage page;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, page));
    EXPECT_EQ(3, page.mVersion);
    EXPECT_EQ(0x0102030405060708ull, page.mSessionID);
    EXPECT_EQ("harbour_1.epage", page.mFlushedNameOnDisk.ToStdString());
    EXPECT_EQ((std::vector<uint32_t>{5, 10012, 6}), EventIds(page));

    const EventLoggerEvent* const five = page.FindEvent(5);
    const EventLoggerEvent* const far = page.FindEvent(10012);
    ASSERT_TRUE(five && far);
    EXPECT_EQ(5u, five->mEventID);
    EXPECT_EQ(10012u, far->mEventID);
    EXPECT_EQ(nullptr, page.FindEvent(5 + 2 * EventStoragePage::kBucketCount));
    EXPECT_EQ(10, five->mMaxSeverity);
    EXPECT_EQ(30, far->mMaxSeverity);

    const std::vector<const EventValue*> scene = ValuesOf(*five, "Scene Open");
    ASSERT_EQ(1u, scene.size());
    EXPECT_EQ(EventValue::eType_Symbol, scene[0]->mType);
    EXPECT_EQ(Symbol("harbour"), scene[0]->GetSymbol());
    EXPECT_EQ(2, scene[0]->mSeverity);
    const std::vector<const EventValue*> frame = ValuesOf(*five, "Frame");
    ASSERT_EQ(2u, frame.size());
    EXPECT_EQ(0x1'0000'0002ll, frame[0]->GetInt64());
    EXPECT_EQ(7, frame[1]->GetInt64());
    const std::vector<const EventValue*> time = ValuesOf(*far, "Frame Time");
    ASSERT_EQ(1u, time.size());
    EXPECT_EQ(EventValue::eType_Double, time[0]->mType);
    EXPECT_EQ(0.75, time[0]->GetDouble());

    EXPECT_EQ(EventStorageFuzz::StoredPageBody(stored), FirstSection(MetaStreamTest::WriteObject(page)));
}

// Events added one by one: 5 and 10012 land in one bucket and both are found;
// an id added twice finds the first.
TEST_F(EventStorageTest, EventsSharingABucketAreAllFound) {
    EventStoragePage page;
    for (const uint32_t id : {5u, 10012u, 20019u, 10012u, 6u})
        ASSERT_TRUE(page.AddEvent(id));
    page.FindEvent(10012)->mMaxSeverity = 1;
    for (const uint32_t id : {5u, 10012u, 20019u, 6u}) {
        ASSERT_TRUE(page.FindEvent(id)) << id;
        EXPECT_EQ(id, page.FindEvent(id)->mEventID);
    }
    EXPECT_EQ(nullptr, page.FindEvent(30026));
    EXPECT_EQ(5u, page.GetEventCount());
    EXPECT_EQ((std::vector<uint32_t>{5, 10012, 20019, 10012, 6}), EventIds(page));
    // The first 10012 took the severity.
    int ones = 0;
    page.ForEachEvent([&ones](const EventLoggerEvent& event) { ones += event.mMaxSeverity == 1; });
    EXPECT_EQ(1, ones);
}

// Stores as the layout has them, with and without a current page, read and
// written back; a new store stores '0' as its last byte.
TEST_F(EventStorageTest, StoreReadsItsMembersAndCurrentPageAndWritesThemBack) {
    for (const StoredStore& stored : EventStorageFuzz::StoredStores()) {
        SCOPED_TRACE(stored.mpName);
        EventStorage store;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(EventStorageFuzz::WriteStoredStore(stored), store));
        EXPECT_EQ(stored.mVersion, store.mVersion);
        EXPECT_EQ(stored.mSessionID, store.mSessionID);
        ASSERT_EQ(int32_t(stored.mPages.size()), store.mPages.GetSize());
        for (size_t i = 0; i < stored.mPages.size(); ++i) {
            EXPECT_EQ(Symbol(stored.mPages[i].first.c_str()), store.mPages[int32_t(i)].mhPage.GetObjectName());
            EXPECT_EQ(stored.mPages[i].second, store.mPages[int32_t(i)].mMaxEventID);
        }
        EXPECT_EQ(stored.mStoreName, store.mName.ToStdString());
        EXPECT_EQ(stored.mLastEventID, store.mLastEventID);
        EXPECT_EQ(stored.mPageSize, store.mEventStoragePageSize);
        ASSERT_EQ(stored.mCurrentPage.has_value(), store.GetCurrentPage() != nullptr);
        if (stored.mCurrentPage) {
            std::vector<uint32_t> ids;
            for (const StoredEvent& event : stored.mCurrentPage->mEvents)
                ids.push_back(event.mId);
            EXPECT_EQ(ids, EventIds(*store.GetCurrentPage()));
            for (const uint32_t id : ids)
                EXPECT_EQ(id, store.FindEvent(id)->mEventID) << id;
        }
        EXPECT_EQ(EventStorageFuzz::StoredStoreBody(stored), FirstSection(MetaStreamTest::WriteObject(store)));
    }

    // A new storage is of this session and leaves its pages the default heap.
    EventStorage fresh;
    StoredStore expected;
    expected.mVersion = 0;
    expected.mSessionID = EngineSessionID();
    expected.mPageSize = 0;
    const Bytes written = FirstSection(MetaStreamTest::WriteObject(fresh));
    EXPECT_EQ(EventStorageFuzz::StoredStoreBody(expected), written);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ('0', written.back());
}

// The current page a read makes takes the stored page size as its heap:
// 0 or less gives 8192, and a size past the cap gives the cap.
TEST_F(EventStorageTest, ReadCurrentPageHeapFollowsTheStoredPageSize) {
    const struct {
        int32_t stored;
        int32_t heap;
    } cases[] = {
        {0, 8192},
        {-1, 8192},
        {std::numeric_limits<int32_t>::min(), 8192},
        {4096, 4096},
        {EventStoragePage::kMaxHeapSize, EventStoragePage::kMaxHeapSize},
        {std::numeric_limits<int32_t>::max(), EventStoragePage::kMaxHeapSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StoredStore stored;
        stored.mPageSize = c.stored;
        stored.mCurrentPage = StoredPage();
        EventStorage store;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(EventStorageFuzz::WriteStoredStore(stored), store));
        ASSERT_TRUE(store.GetCurrentPage());
        EXPECT_EQ(c.heap, store.GetCurrentPage()->GetHeapSize());
        EXPECT_EQ(c.stored, store.mEventStoragePageSize);
    }
}

// A page whose events cannot be read fails, and so does a store holding it
// as its current page, though every member read.
TEST_F(EventStorageTest, AnEventThatFailsToReadFailsThePageAndTheStore) {
    const Bytes good = EventStorageFuzz::StoredPageBody(EventStorageFuzz::StoredPages()[1]);
    // A page's members and an event count, then raw event bytes.
    auto page = [](uint32_t count, const Bytes& events) {
        ByteWriter w;
        w.I32(1).U64(9).Block(ByteWriter().Str("").bytes).U32(count).Append(events);
        return w.bytes;
    };
    auto event = [](const Bytes& block) { return ByteWriter().U32(1).I32(0).Block(block).bytes; };
    const struct {
        const char* what;
        Bytes body;
    } cases[] = {
        {"key count past the end", page(1, event(ByteWriter().U32(0x10000000).U32(0).bytes))},
        {"value count past the end",
         page(1, event(ByteWriter().U32(1).U32(0).U64(StoredSymbol("Frame")).U32(0x10000000).bytes))},
        {"values cut short", page(1, event(ByteWriter().U32(1).U32(0).U64(StoredSymbol("Frame")).U32(2).U8(1).U8(1)
                                                .U64(5).bytes))},
        {"event count past the end", page(1000, {})},
        {"last event cut short", Bytes(good.begin(), good.end() - 3)},
    };
    const Bytes storeHead = [] {
        Bytes head = EventStorageFuzz::StoredStoreBody(StoredStore());
        head.back() = '1';
        return head;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture console;
        EventStoragePage readPage;
        EXPECT_EQ(eMetaOp_Fail, MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(c.body), readPage));
        EventStorage store;
        EXPECT_EQ(eMetaOp_Fail,
                  MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(ByteWriter().Append(storeHead).Append(c.body).bytes),
                                             store));
    }
}

// An event read from its layout keeps the written group order and each
// value's payload and severity byte.
TEST_F(EventStorageTest, ReadEventsKeepGroupOrderAndSeverities) {
    StoredEvent stored{8, 4, {{"Frame", {{1, 10, 1}, {1, 20, 5}, {1, 30, 2}}}, {"Scene Open", {{0, 99, 1}}}}};
    ByteWriter body;
    EventStorageFuzz::WriteStoredEvent(body, stored);
    LinearHeap heap(1024);
    EventLoggerEvent event(&heap);
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(body.bytes), event));
    EXPECT_EQ(8u, event.mEventID);
    EXPECT_EQ(4, event.mMaxSeverity);
    ASSERT_EQ(2, event.GetGroupCount());
    EXPECT_EQ(Symbol("Frame"), event.GetFirstGroup()->mKey);
    EXPECT_EQ(Symbol("Scene Open"), event.GetFirstGroup()->mpNext->mKey);
    const struct {
        int64_t payload;
        int8_t severity;
    } expected[] = {{10, 1}, {20, 5}, {30, 2}};
    const std::vector<const EventValue*> frame = ValuesOf(event, "Frame");
    ASSERT_EQ(std::size(expected), frame.size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(expected[i].payload, frame[i]->GetInt64()) << i;
        EXPECT_EQ(expected[i].severity, frame[i]->mSeverity) << i;
    }
    ASSERT_EQ(1u, ValuesOf(event, "Scene Open").size());
    EXPECT_EQ(99u, ValuesOf(event, "Scene Open")[0]->mPayload);
}

// A page entry made by the description, in place over old bytes or as a new
// array element, holds an empty handle and id 0.
TEST_F(EventStorageTest, NewPageEntriesStartEmptyWithIdZero) {
    MetaClassDescription* const type = GetMetaClassDescription<EventStorage::PageEntry>();
    alignas(EventStorage::PageEntry) unsigned char raw[sizeof(EventStorage::PageEntry)];
    std::memset(raw, 0xA5, sizeof(raw));
    auto* const placed = static_cast<EventStorage::PageEntry*>(type->Construct(raw));
    ASSERT_TRUE(placed);
    EXPECT_EQ(0u, placed->mMaxEventID);
    EXPECT_TRUE(placed->mhPage.IsEmpty());
    type->Destroy(placed);

    auto* const made = static_cast<EventStorage::PageEntry*>(type->New());
    ASSERT_TRUE(made);
    EXPECT_EQ(0u, made->mMaxEventID);
    type->Delete(made);

    EventStorage store;
    EventStorage::PageEntry* const added = store.mPages.AddElement();
    ASSERT_TRUE(added);
    EXPECT_EQ(0u, added->mMaxEventID);
}

// Copies made through the descriptions own their events: the sources go
// first and the copies still find every event, in their own heaps.
TEST_F(EventStorageTest, CopiesOwnTheirEvents) {
    MetaClassDescription* const pageType = GetMetaClassDescription<EventStoragePage>();
    MetaClassDescription* const storeType = GetMetaClassDescription<EventStorage>();
    auto* const page = static_cast<EventStoragePage*>(pageType->New());
    ASSERT_TRUE(page);
    for (const uint32_t id : {5u, 10012u, 9u})
        page->AddEvent(id)->AddValue(Symbol("Frame"), EventValue::MakeInt64(id, 1), 0);
    auto* const store = static_cast<EventStorage*>(storeType->New());
    ASSERT_TRUE(store);
    store->mEventStoragePageSize = 1024;
    store->EnsureCurrentPage()->AddEvent(77);

    alignas(EventStoragePage) unsigned char pageCopy[sizeof(EventStoragePage)];
    alignas(EventStorage) unsigned char storeCopy[sizeof(EventStorage)];
    pageType->CopyConstruct(pageCopy, page);
    storeType->CopyConstruct(storeCopy, store);
    pageType->Delete(page);
    storeType->Delete(store);

    auto* const copiedPage = reinterpret_cast<EventStoragePage*>(pageCopy);
    EXPECT_EQ((std::vector<uint32_t>{5, 10012, 9}), EventIds(*copiedPage));
    for (const uint32_t id : {5u, 10012u, 9u}) {
        ASSERT_TRUE(copiedPage->FindEvent(id)) << id;
        EXPECT_EQ(int64_t(id), ValuesOf(*copiedPage->FindEvent(id), "Frame").at(0)->GetInt64());
    }
    auto* const copiedStore = reinterpret_cast<EventStorage*>(storeCopy);
    ASSERT_TRUE(copiedStore->GetCurrentPage());
    EXPECT_EQ(1024, copiedStore->GetCurrentPage()->GetHeapSize());
    EXPECT_TRUE(copiedStore->GetCurrentPage()->FindEvent(77));
    pageType->Destroy(copiedPage);
    storeType->Destroy(copiedStore);
}

// A budget that refuses the room fails the save with nothing written: a
// new page leaves no file, a stored store keeps its old bytes.
TEST_F(EventStorageTest, ABudgetRefusalWritesNothing) {
    EventStoragePage page = MakePage(3);
    const auto tight = MakeBudget(page.GetApproximateSizeOnDisk() - 1);
    page.SetFileBudget(tight.get());
    EXPECT_FALSE(page.Flush(mLocation, "refused.epage"));
    EXPECT_FALSE(Exists("refused.epage"));
    EXPECT_EQ(0, tight->GetBytesInUse());

    const Bytes old = {1, 2, 3};
    WriteFile("kept.estore", old);
    EventStorage store;
    store.EnsureCurrentPage()->AddEvent(1);
    const auto full = MakeBudget(store.GetApproximateSizeOnDisk() - 1);
    store.SetFileBudget(full.get());
    EXPECT_EQ(eMetaOp_Fail, OnResource(&store, eMetaOpSaveObject, "kept.estore"));
    EXPECT_EQ(old, ReadFile("kept.estore"));
    EXPECT_EQ(0, full->GetBytesInUse());
}

// The budget hears each saved size, a second save of a name replacing the
// first, and gets the room back when the data is deleted. Its estimate is
// never below what was written.
TEST_F(EventStorageTest, ABudgetHearsEachSaveAndDeletion) {
    const auto budget = MakeBudget(1 << 20);
    EventLogFileBudget& accounts = *budget;
    EventStoragePage page = MakePage(3);
    page.SetFileBudget(budget.get());
    ASSERT_TRUE(page.Flush(mLocation, "page_1.epage"));
    EXPECT_EQ("page_1.epage", page.mFlushedNameOnDisk.ToStdString());
    const Bytes first = ReadFile("page_1.epage");
    EXPECT_EQ(page.GetApproximateSizeOnDisk(), uint64_t(accounts.GetBytesInUse()));
    EXPECT_GE(uint64_t(accounts.GetBytesInUse()), first.size());

    page.AddEvent(4)->AddValue(Symbol("Frame Time"), EventValue::MakeDouble(0.5, 10), 1);
    ASSERT_TRUE(page.Flush(mLocation, "page_1.epage"));
    EXPECT_EQ(page.GetApproximateSizeOnDisk(), uint64_t(accounts.GetBytesInUse()));
    EXPECT_GE(uint64_t(accounts.GetBytesInUse()), ReadFile("page_1.epage").size());

    EventStoragePage read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("page_1.epage"), read));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), EventIds(read));

    EXPECT_EQ(eMetaOp_Succeed, OnResource(&page, eMetaOpDeleteFromLocation, "page_1.epage"));
    EXPECT_FALSE(Exists("page_1.epage"));
    EXPECT_EQ(0, accounts.GetBytesInUse());
}

// Without a budget a store's save saves every listed page; an empty entry
// fails the save, and the pages after it are saved all the same.
TEST_F(EventStorageTest, StoreSaveWithoutABudgetSavesEveryListedPage) {
    for (const char* name : {"list_1.epage", "list_2.epage"}) {
        EventStoragePage page = MakePage(2);
        ASSERT_TRUE(page.Flush(mLocation, name));
    }
    EventStorage store;
    store.mPages.AddElement()->mhPage = Handle<EventStoragePage>(Locator("list_1.epage"));
    store.mPages.AddElement();
    store.mPages.AddElement()->mhPage = Handle<EventStoragePage>(Locator("list_2.epage"));
    for (EventStorage::PageEntry& entry : store.mPages) {
        if (!entry.mhPage.IsEmpty())
            entry.mhPage->AddEvent(7);
    }
    EXPECT_FALSE(store.SaveAs(mLocation, "list.estore"));
    for (const char* name : {"list_1.epage", "list_2.epage"}) {
        EventStoragePage read;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile(name), read)) << name;
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 7}), EventIds(read)) << name;
    }

    store.mPages.DoRemoveElement(1);
    EXPECT_TRUE(store.SaveAs(mLocation, "list.estore"));
    EventStorage read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("list.estore"), read));
    EXPECT_EQ(2, read.mPages.GetSize());
}

// Flushing the current page writes it as a page of its own, listed with its
// highest event id; new events take the ids after the store's last one; a
// budget given to the store refuses for its current page too, which then
// stays current and unlisted.
TEST_F(EventStorageTest, FlushingTheCurrentPageListsItWithItsHighestId) {
    EventStorage store;
    EXPECT_FALSE(store.FlushCurrentPage(mLocation, "none.epage"));
    for (const uint32_t id : {3u, 9u, 4u})
        store.EnsureCurrentPage()->AddEvent(id);
    ASSERT_TRUE(store.FlushCurrentPage(mLocation, "log_1.epage"));
    EXPECT_EQ(nullptr, store.GetCurrentPage());
    ASSERT_EQ(1, store.mPages.GetSize());
    EXPECT_EQ(Symbol("log_1.epage"), store.mPages[0].mhPage.GetObjectName());
    EXPECT_EQ(9u, store.mPages[0].mMaxEventID);
    ASSERT_TRUE(store.mPages[0].mhPage.Get());
    EXPECT_EQ((std::vector<uint32_t>{3, 9, 4}), EventIds(*store.mPages[0].mhPage.Get()));
    EXPECT_EQ("log_1.epage", store.mPages[0].mhPage->mFlushedNameOnDisk.ToStdString());

    // Ids the store gives go on from its last one.
    store.mLastEventID = 9;
    EXPECT_EQ(10u, store.AddEvent()->mEventID);
    EXPECT_EQ(11u, store.AddEvent()->mEventID);
    EXPECT_EQ(11u, store.mLastEventID);
    EXPECT_EQ((std::vector<uint32_t>{10, 11}), EventIds(*store.GetCurrentPage()));

    const auto none = MakeBudget(0);
    store.SetFileBudget(none.get());
    EXPECT_FALSE(store.FlushCurrentPage(mLocation, "log_2.epage"));
    EXPECT_FALSE(Exists("log_2.epage"));
    EXPECT_EQ(1, store.mPages.GetSize());
    ASSERT_TRUE(store.GetCurrentPage());
    EXPECT_TRUE(store.GetCurrentPage()->FindEvent(10));
}

// Deleting a store deletes its listed pages too; copying one gives a new
// store of its own session (the time of the copy) with the version, last id
// and page size, under the new name, with copies of its current page and of
// its pages named after the copy and carrying the copy's session.
TEST_F(EventStorageTest, StoreDeletionTakesItsPagesAndACopyHasItsOwnSessionAndPages) {
    EventStorage store;
    store.mVersion = 4;
    store.mSessionID = 0xABCDEF;
    store.mEventStoragePageSize = 2048;
    store.mLastEventID = 9;
    store.mName = "trip.estore";
    uint32_t maxId = 0;
    for (const char* name : {"trip_1.epage", "trip_2.epage"}) {
        EventStoragePage page = MakePage(1);
        ASSERT_TRUE(page.Flush(mLocation, name));
        PageEntry* const entry = store.mPages.AddElement();
        entry->mhPage = Handle<EventStoragePage>(Locator(name));
        entry->mMaxEventID = ++maxId;
    }
    store.EnsureCurrentPage()->AddEvent(9);
    ASSERT_TRUE(store.SaveAs(mLocation, "trip.estore"));
    const uint64_t before = uint64_t(std::time(nullptr));

    ResourceCopyRequest copy;
    const String copyName = "trip_copy.estore";
    copy.mSourceName = Symbol("trip.estore");
    copy.mpDestName = &copyName;
    copy.mpSourceLocation = mLocation;
    copy.mpDestLocation = mLocation;
    MetaClassDescription* const storeType = GetMetaClassDescription<EventStorage>();
    EXPECT_EQ(eMetaOp_Succeed,
              PerformMetaOperation(&store, storeType, nullptr, eMetaOpCopyResource, MetaOperationNotHandled, &copy));
    storeType->Delete(copy.mpNewObject);
    EventStorage copied;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("trip_copy.estore"), copied));
    EXPECT_EQ(4, copied.mVersion);
    EXPECT_GE(copied.mSessionID, before);
    EXPECT_LE(copied.mSessionID, uint64_t(std::time(nullptr)));
    EXPECT_EQ(2048, copied.mEventStoragePageSize);
    EXPECT_EQ(9u, copied.mLastEventID);
    EXPECT_EQ("trip_copy.estore", copied.mName.ToStdString());
    ASSERT_EQ(2, copied.mPages.GetSize());
    ASSERT_TRUE(copied.GetCurrentPage());
    EXPECT_EQ((std::vector<uint32_t>{9}), EventIds(*copied.GetCurrentPage()));
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string name = "trip_copy_Page" + std::to_string(i + 1) + ".epage";
        EXPECT_EQ(i + 1, copied.mPages[int32_t(i)].mMaxEventID);
        EXPECT_EQ(Symbol(name.c_str()), copied.mPages[int32_t(i)].mhPage.GetObjectName());
        EventStoragePage page;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile(name), page)) << name;
        EXPECT_EQ(copied.mSessionID, page.mSessionID) << name;
        EXPECT_EQ((std::vector<uint32_t>{1}), EventIds(page)) << name;
    }

    EXPECT_EQ(eMetaOp_Succeed, OnResource(&store, eMetaOpDeleteFromLocation, "trip.estore"));
    for (const char* name : {"trip.estore", "trip_1.epage", "trip_2.epage"})
        EXPECT_FALSE(Exists(name)) << name;
    for (const char* name : {"trip_copy.estore", "trip_copy_Page1.epage", "trip_copy_Page2.epage"})
        EXPECT_TRUE(Exists(name)) << name;
}

// A store loaded through a handle stays resident and saves itself where it
// was loaded from; a store on its own has nowhere to save.
TEST_F(EventStorageTest, AnAttachedStoreStaysResidentAndSavesWhereItWasLoaded) {
    {
        EventStorage stored;
        ASSERT_TRUE(stored.SaveAs(mLocation, "resident.estore"));
        EXPECT_FALSE(stored.SaveWhereLoaded());
    }
    Handle<EventStorage> handle(Locator("resident.estore"));
    EventStorage* const store = handle.Get();
    ASSERT_TRUE(store);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    EXPECT_TRUE(info->HasFlags(eHandleFlag_KeepResident));
    store->EnsureCurrentPage()->AddEvent(42);
    ASSERT_TRUE(store->SaveWhereLoaded());
    EventStorage read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("resident.estore"), read));
    ASSERT_TRUE(read.GetCurrentPage());
    EXPECT_TRUE(read.GetCurrentPage()->FindEvent(42));
    info->SetDirty(false);
    info->SetKeepResident(false);
    ASSERT_TRUE(info->Unload());
}

// Saves in the background: the budget hears of the size once the write has
// started, and deleting the data first waits for the write, so the file
// does not come back after it was deleted.
class EventStorageBackgroundTest : public EventStorageTest {
protected:
    void SetUp() override {
        EventStorageTest::SetUp();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
    }
    void TearDown() override {
        AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        EventStorageTest::TearDown();
    }
};

TEST_F(EventStorageBackgroundTest, DeletingWaitsForTheSaveInFlight) {
    const auto budget = MakeBudget(1 << 20);
    EventLogFileBudget& accounts = *budget;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EventStoragePage page = MakePage(200);
        page.SetFileBudget(budget.get());
        ASSERT_TRUE(page.Flush(mLocation, "flying.epage"));
        EXPECT_TRUE(page.GetSaveState().HasPendingWork());
        EXPECT_EQ(eMetaOp_Succeed, OnResource(&page, eMetaOpDeleteFromLocation, "flying.epage"));
        EXPECT_FALSE(page.GetSaveState().HasPendingWork());
        AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
        ResourceDirectory::RefreshAll();
        EXPECT_FALSE(Exists("flying.epage"));
        EXPECT_EQ(0, accounts.GetBytesInUse());
    }

    EventStoragePage page = MakePage(2);
    page.SetFileBudget(budget.get());
    ASSERT_TRUE(page.Flush(mLocation, "landed.epage"));
    page.GetSaveState().WaitForPendingWork();
    EXPECT_EQ(page.GetApproximateSizeOnDisk(), uint64_t(accounts.GetBytesInUse()));
    EventStoragePage read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("landed.epage"), read));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), EventIds(read));
}

// A page file the budget deletes to make room may still be being written:
// the budget waits for that save first, so the file does not come back.
TEST_F(EventStorageBackgroundTest, MakingRoomWaitsForAPageSaveInFlight) {
    const auto budget = MakeBudget(1 << 20);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        EventStoragePage* const page = new EventStoragePage();
        for (uint32_t id = 1; id <= 200; ++id)
            page->AddEvent(id)->AddValue(Symbol("Frame"), EventValue::MakeInt64(id, 0), 0);
        page->SetFileBudget(budget.get());
        ASSERT_TRUE(page->Flush(mLocation, "page_old.epage"));
        // As a storage's flush does: the page goes to the object cache.
        Handle<EventStoragePage> flushed;
        HandleObjectInfoRegistry::Get()->SetObject(flushed, mLocation->GetAddress().CreateChild(Symbol("page_old.epage")),
                                                   page, GetMetaClassDescription<EventStoragePage>());
        EXPECT_TRUE(page->GetSaveState().HasPendingWork());
        EXPECT_TRUE(budget->MakeRoom("page_new.epage", (1 << 20) - 8));
        EXPECT_FALSE(page->GetSaveState().HasPendingWork());
        AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
        ResourceDirectory::RefreshAll();
        EXPECT_FALSE(Exists("page_old.epage"));
        EXPECT_EQ(0, budget->GetBytesInUse());
        flushed.Clear();
        DropUnreferencedRecords();
    }
}

// The fuzzer's seeds and saved inputs keep its rules.
TEST_F(EventStorageTest, SeedsAndSavedFuzzInputsKeepTheReadersRules) {
    ConsoleCapture console;
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"event_storage", &EventStorageFuzz::MakeSeeds, &EventStorageFuzz::ReadEventStorageInput});
}

} // namespace
