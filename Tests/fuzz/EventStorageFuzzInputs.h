#pragma once

// What the event-store fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are read both as an "epage" and as an
// "estore" file. Each read either fails, or gives an object whose events are
// all found by id, whose current page keeps a bounded heap, and that writes
// and reads back to the same bytes.
//
// The stored forms below are written from the layout, without the engine.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/net/EventStorage.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace EventStorageFuzz {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

struct StoredValue {
    uint8_t mType = 1;   // 0 Symbol, 1 integer, 2 double
    uint64_t mBits = 0;
    uint8_t mMerge = 0;   // the value's severity byte
};

struct StoredKey {
    std::string mKey;
    std::vector<StoredValue> mValues;
};

struct StoredEvent {
    uint32_t mId = 0;
    int32_t mSeverity = 0;
    std::vector<StoredKey> mKeys;
};

struct StoredPage {
    const char* mpName = "seed.epage";
    int32_t mVersion = 1;
    uint64_t mSessionID = 0;
    std::string mFlushedName;
    std::vector<StoredEvent> mEvents;
};

struct StoredStore {
    const char* mpName = "seed.estore";
    int32_t mVersion = 1;
    uint64_t mSessionID = 0;
    std::vector<std::pair<std::string, uint32_t>> mPages;   // page name, highest event id
    std::string mStoreName;
    uint32_t mLastEventID = 0;
    int32_t mPageSize = 8192;
    std::optional<StoredPage> mCurrentPage;
};

// The members, then one block: key count, a zero word, per key its Symbol,
// value count and type bytes, then per key per value 8 bytes and the severity byte.
inline void WriteStoredEvent(ByteWriter& to, const StoredEvent& event) {
    to.U32(event.mId).I32(event.mSeverity);
    ByteWriter block;
    block.U32(uint32_t(event.mKeys.size())).U32(0);
    for (const StoredKey& key : event.mKeys) {
        block.U64(StoredSymbol(key.mKey)).U32(uint32_t(key.mValues.size()));
        for (const StoredValue& value : key.mValues)
            block.U8(value.mType);
    }
    for (const StoredKey& key : event.mKeys)
        for (const StoredValue& value : key.mValues)
            block.U64(value.mBits).U8(value.mMerge);
    to.Block(block.bytes);
}

// "mVersion", "mSessionID", "mFlushedNameOnDisk" in its block, the event
// count and the events.
inline Bytes StoredPageBody(const StoredPage& page) {
    ByteWriter w;
    w.I32(page.mVersion).U64(page.mSessionID).Block(ByteWriter().Str(page.mFlushedName).bytes);
    w.U32(uint32_t(page.mEvents.size()));
    for (const StoredEvent& event : page.mEvents)
        WriteStoredEvent(w, event);
    return w.bytes;
}

// The six members ("mPages" a block of its count and entries, each entry's
// handle a block of the page name's Symbol), then '1' and the current page
// inline, or '0'.
inline Bytes StoredStoreBody(const StoredStore& store) {
    ByteWriter pages;
    pages.U32(uint32_t(store.mPages.size()));
    for (const auto& [name, maxId] : store.mPages)
        pages.Block(ByteWriter().U64(StoredSymbol(name)).bytes).U32(maxId);
    ByteWriter w;
    w.I32(store.mVersion).U64(store.mSessionID).Block(pages.bytes).Block(ByteWriter().Str(store.mStoreName).bytes);
    w.U32(store.mLastEventID).I32(store.mPageSize);
    w.U8(store.mCurrentPage ? '1' : '0');
    if (store.mCurrentPage)
        w.Append(StoredPageBody(*store.mCurrentPage));
    return w.bytes;
}

inline Bytes WriteStoredPage(const StoredPage& page) {
    return MetaStreamTest::MakeVersion5(StoredPageBody(page));
}

inline Bytes WriteStoredStore(const StoredStore& store) {
    return MetaStreamTest::MakeVersion5(StoredStoreBody(store));
}

inline uint64_t DoubleBits(double value) {
    return std::bit_cast<uint64_t>(value);
}

// Pages: an empty one, and one with every value type whose events 5 and
// 10012 share a bucket.
inline std::vector<StoredPage> StoredPages() {
    StoredPage empty;
    empty.mpName = "empty.epage";
    StoredPage harbour;
    harbour.mpName = "harbour.epage";
    harbour.mVersion = 3;
    harbour.mSessionID = 0x0102030405060708ull;
    harbour.mFlushedName = "harbour_1.epage";
    harbour.mEvents = {
        {5, 10, {{"Scene Open", {{0, StoredSymbol("harbour"), 2}}}, {"Frame", {{1, 0x1'0000'0002ull, 1}, {1, 7, 0}}}}},
        {10012, 30, {{"Frame Time", {{2, DoubleBits(0.75), 1}}}}},
        {6, 0, {}},
    };
    return {empty, harbour};
}

// Stores: one without a current page and two entries, and one whose current
// page follows with a stored page size of 0.
inline std::vector<StoredStore> StoredStores() {
    StoredStore listed;
    listed.mpName = "listed.estore";
    listed.mSessionID = 77;
    listed.mPages = {{"listed_1.epage", 40}, {"listed_2.epage", 95}};
    listed.mStoreName = "listed.estore";
    listed.mLastEventID = 95;
    listed.mPageSize = 4096;
    StoredStore current;
    current.mpName = "current.estore";
    current.mVersion = 2;
    current.mStoreName = "current.estore";
    current.mLastEventID = 10012;
    current.mPageSize = 0;
    current.mCurrentPage = StoredPages()[1];
    // A storage with flushed pages and a current page after them, whose child
    // event names its parent and whose ids fill one bucket.
    StoredStore both;
    both.mpName = "both.estore";
    both.mSessionID = 1450000000;
    both.mPages = {{"both_Page3.epage", 3}, {"both_Page7.epage", 7}};
    both.mStoreName = "both.estore";
    both.mLastEventID = 8 + 2 * 10007;
    both.mPageSize = 5120;
    StoredPage tail;
    tail.mSessionID = 1450000000;
    tail.mEvents = {
        {8, 10, {{"EventParentID", {{1, 9, 0}}}, {"Frame", {{1, 41, 10}}}}},
        {9, 20, {{"Scene Open", {{0, StoredSymbol("harbour"), 20}}}, {"Frame Time", {{2, DoubleBits(-2.7), 0}}}}},
        {8 + 10007, 0, {{"Frame", {{1, 42, 0}}}}},
        {8 + 2 * 10007, 0, {{"Frame", {{1, 43, 0}}}}},
    };
    both.mCurrentPage = tail;
    // A current page with no events.
    StoredStore emptyCurrent;
    emptyCurrent.mpName = "empty_current.estore";
    emptyCurrent.mStoreName = "empty_current.estore";
    emptyCurrent.mCurrentPage = StoredPage();
    return {listed, current, both, emptyCurrent};
}

inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds = MetaStreamTest::WriteEach(StoredPages(), WriteStoredPage);
    for (Bytes& store : MetaStreamTest::WriteEach(StoredStores(), WriteStoredStore))
        seeds.push_back(std::move(store));
    return seeds;
}

// Every event is found by its id, but id 0, which names no event.
inline bool EventsFound(const EventStoragePage& page) {
    bool found = true;
    uint32_t listed = 0;
    page.ForEachEvent([&](const EventLoggerEvent& event) {
        const EventLoggerEvent* const byId = page.FindEvent(event.mEventID);
        if (event.mEventID == 0)
            found = found && !byId;
        else
            found = found && byId && byId->mEventID == event.mEventID;
        ++listed;
    });
    return found && listed == page.GetEventCount();
}

template <class T>
bool WritesStably(T& object) {
    const Bytes written = MetaStreamTest::WriteObject(object);
    T again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// False when a read breaks the rule above.
inline bool ReadEventStorageInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    EventStoragePage page;
    if (MetaStreamTest::ReadObject(bytes, page) == eMetaOp_Succeed && !(EventsFound(page) && WritesStably(page)))
        return false;
    EventStorage store;
    if (MetaStreamTest::ReadObject(bytes, store) != eMetaOp_Succeed)
        return true;
    if (const EventStoragePage* const current = store.GetCurrentPage()) {
        const int32_t heap = current->GetHeapSize();
        if (heap <= 0 || heap > EventStoragePage::kMaxHeapSize || !EventsFound(*current))
            return false;
        // The current page's events are the last the storage visits, in
        // order, whatever its listed pages hold.
        std::vector<const EventLoggerEvent*> listed;
        current->ForEachEvent([&listed](const EventLoggerEvent& event) { listed.push_back(&event); });
        std::vector<const EventLoggerEvent*> last;
        for (EventStorage::Iterator it = store.Last(); !it.IsEnd() && last.size() < listed.size(); it.Prev())
            last.insert(last.begin(), it.GetEvent());
        if (last != listed)
            return false;
        // Trimming everything from a copy leaves nothing to find.
        EventStoragePage trimmed(*current);
        trimmed.Trim(true);
        if (trimmed.GetEventCount() != 0 || trimmed.GetFirstEvent() || !EventsFound(trimmed))
            return false;
    }
    return WritesStably(store);
}

} // namespace EventStorageFuzz
