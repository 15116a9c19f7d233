/*
 * Checks the stream classes through the shared DataStream interface: paged memory, borrowed
 * buffers, null, sub-range, appended and cached streams, then copies and the cursor. Most tests
 * fill a stream with a known byte pattern, push a DataStreamOp through Read or Write, and compare
 * both the answer and mCompleted, because reaching the end of a stream is a success with a smaller
 * count. Op and ReadAll wrap that step, and BrokenStream supplies reads that really fail. Where a
 * factory or GetSubStream picks the class of its result, dynamic_cast shows which one came back.
 * CachePageAllocator is state outside the streams, so the test that needs it starts it and shuts
 * it down itself.
 */
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamAppendStream.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/DataStreamCached.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/DataStreamNull.h"
#include "GameEngine/resources/DataStreamSubStream.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Size comes before offset: Op(in, 8, 28) moves 8 bytes at offset 28. The op only points at the
// buffer, which must outlive the transfer.
DataStreamOp Op(void* buffer, uint32_t size, uint64_t offset) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = offset;
    return op;
}

// Returns just the bytes the read counted, so 50 bytes asked at offset 90 of a 100-byte stream
// give a vector of 10. A failed read returns its partial bytes in the same way; only ok tells the
// two apart.
std::vector<uint8_t> ReadAll(DataStream* stream, uint64_t offset, uint32_t size, bool* ok = nullptr,
                             uint32_t* completed = nullptr) {
    // The filler exposes a byte that was counted but never written, which a zeroed vector would
    // hide in the tests that expect zeros.
    std::vector<uint8_t> out(size, 0xEE);
    DataStreamOp op = Op(out.data(), size, offset);
    const bool answer = stream->Read(op);
    if (ok)
        *ok = answer;
    if (completed)
        *completed = op.mCompleted;
    out.resize(op.mCompleted);
    return out;
}

// Serves `size` zero bytes but fails every read after giving half of it.
class BrokenStream final : public DataStream {
public:
    explicit BrokenStream(uint64_t size, bool* destroyed = nullptr)
        : DataStream(ResourceAddress()), mSize(size), mpDestroyed(destroyed) {}
    ~BrokenStream() override {
        if (mpDestroyed)
            *mpDestroyed = true;
    }
    bool ReadData(DataStreamOp& op) override {
        // Half is rounded down, so a request for 5 bytes reports 2. The buffer itself is not
        // touched.
        op.mCompleted = op.mSize / 2;
        return false;
    }
    bool WriteData(DataStreamOp& op) override {
        op.mCompleted = 0;
        return false;
    }
    // Fills both fields whatever flags are passed, so the stream has a size even though no read of
    // it succeeds.
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mSize;
        info.mKind = 0;
    }

private:
    uint64_t mSize;
    // Optional and not owned: the destructor writes through it, so the flag must outlive the last
    // reference.
    bool* mpDestroyed;
};

} // namespace

TEST(DataStream, LastReferenceDestroysTheStream) {
    // Declared outside the block because b, the last holder, dies at the closing brace and sets
    // the flag there.
    bool destroyed = false;
    {
        Ptr<DataStream> a(new BrokenStream(1, &destroyed));
        Ptr<DataStream> b = a;
        // Two Ptrs make a count of 2, so the raw new adds no reference of its own.
        EXPECT_EQ(2, a->GetRefCount());
        a = nullptr;
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(DataStreamMemory, RoundTripsAcrossPagesAndReportsShortReadsByCount) {
    const std::vector<uint8_t> bytes = SteppedBytes(100);
    Ptr<DataStream> stream = MemoryWith(bytes, 16);
    EXPECT_EQ(100u, stream->GetSize());

    bool ok = false;
    uint32_t completed = 0;
    // With 16-byte pages, bytes 13 to 62 take 3 bytes of page 0, all of pages 1 and 2, and 15
    // bytes of page 3.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 63), ReadAll(stream, 13, 50, &ok));
    EXPECT_TRUE(ok);
    // Past the end: success with the bytes there are.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 90, bytes.end()), ReadAll(stream, 90, 50, &ok, &completed));
    EXPECT_TRUE(ok);
    EXPECT_EQ(10u, completed);
    // An offset wholly past the end is still a success, with nothing moved.
    EXPECT_TRUE(ReadAll(stream, 500, 4, &ok).empty());
    EXPECT_TRUE(ok);

    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kFlagKinds);
    EXPECT_EQ(DataStreamInfo::kKindMemory, info.mKind);
    EXPECT_FALSE(stream->Truncate(10));
}

TEST(DataStreamMemory, PagesNeverWrittenReadAsZero) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("holes"));
    auto* memory = static_cast<DataStreamMemory*>(stream.Get());
    uint8_t tail[4] = {1, 2, 3, 4};
    DataStreamOp write = Op(tail, 4, 0x100000);
    ASSERT_TRUE(stream->Write(write));
    EXPECT_EQ(4u, write.mCompleted);
    // Offset 0x100000 is the start of page 16 when pages hold 0x10000 bytes, so the table has 17
    // entries while only the last one has storage.
    EXPECT_EQ(17u, memory->GetPageCount());
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_FALSE(memory->HasPage(i));

    // Starts 16 bytes before the written page and ends with the stream, so a single read crosses
    // from a hole into real data.
    const std::vector<uint8_t> hole = ReadAll(stream, 0xFFFF0, 0x14);
    ASSERT_EQ(0x14u, hole.size());
    EXPECT_EQ(std::vector<uint8_t>(0x10, 0), std::vector<uint8_t>(hole.begin(), hole.begin() + 0x10));
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), std::vector<uint8_t>(hole.begin() + 0x10, hole.end()));

    // A copy writes the holes as zeros too.
    std::vector<uint8_t> target(0x100004, 0xEE);
    Ptr<DataStream> dest = DataStreamBuffer::Create(Symbol("t"), target.data(), target.size());
    // A size of 0 means everything from the source offset on. The target was filled with 0xEE, so
    // the zeros checked below must have been written by the copy.
    EXPECT_EQ(0x100004u, stream->CopyStream(dest, 0, 0, 0));
    EXPECT_EQ(0, target[0]);
    EXPECT_EQ(0, target[0xFFFFF]);
    EXPECT_EQ(4, target[0x100003]);
}

TEST(DataStreamMemory, RefusesBadPageSizesAndOverflowingWrites) {
    // Each refusal is a null pointer, not a stream with a corrected page size. 3000 is not a power
    // of two, and 1ull << 32 is one more than 32 bits can hold.
    EXPECT_FALSE(DataStreamMemory::Create(Symbol("x"), 0));
    EXPECT_FALSE(DataStreamMemory::Create(Symbol("x"), 3000));
    EXPECT_FALSE(DataStreamMemory::Create(Symbol("x"), 1ull << 32));

    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("x"), 16);
    uint8_t byte = 1;
    DataStreamOp wrap = Op(&byte, 1, ~0ull);
    EXPECT_FALSE(stream->Write(wrap));  // end overflows
    // At 16 bytes a page, offset 2^40 would be page 2^36.
    DataStreamOp huge = Op(&byte, 1, 1ull << 40);
    EXPECT_FALSE(stream->Write(huge));  // page table beyond 32 bits of pages
    EXPECT_EQ(0u, huge.mCompleted);
    // Both writes must be refused before the stream grows, or the size would already have moved.
    EXPECT_EQ(0u, stream->GetSize());
}

TEST(DataStreamMemory, CopyOfSourceUsesCachePagesAndEmptySourceGivesNull) {
    // Has to run before CreateCopyOf, which takes the pages of the copy from this allocator.
    CachePageAllocator::Initialize();
    const std::vector<uint8_t> bytes = SteppedBytes(3000);
    // The buffer stream takes a mutable pointer; the cast is fine here because this test only
    // reads through it.
    Ptr<DataStream> source = DataStreamBuffer::Create(Symbol("src"), const_cast<uint8_t*>(bytes.data()), bytes.size());
    {
        // The inner scope destroys the copy, so that its page is back on the free list when the
        // blocks are counted below.
        Ptr<DataStream> copy = DataStreamMemory::CreateCopyOf(source);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->mResourceAddress.Equals(source->mResourceAddress));
        EXPECT_EQ(bytes, ReadAll(copy, 0, 3000));
        EXPECT_EQ(CachePageAllocator::kBlockSize, static_cast<DataStreamMemory*>(copy.Get())->GetPageSize());
    }
    // One block held all 3000 bytes, and it was kept for reuse, not freed at once. Trim then
    // answers with the bytes it released.
    EXPECT_EQ(1u, CachePageAllocator::Get()->GetFreeBlockCount());
    EXPECT_EQ(CachePageAllocator::kBlockSize, CachePageAllocator::Get()->Trim(1));
    CachePageAllocator::Shutdown();

    // The allocator is already shut down here, so an empty source must be answered without any
    // cache page. The result is a null stream object, not a null pointer.
    Ptr<DataStream> empty = DataStreamMemory::CreateCopyOf(DataStreamNull::Create(Symbol("e")));
    ASSERT_TRUE(empty);
    EXPECT_NE(nullptr, dynamic_cast<DataStreamNull*>(empty.Get()));
}

TEST(DataStreamBuffer, MovesOnlyInsideTheBufferAndSharesItWithRanges) {
    std::vector<uint8_t> bytes = SteppedBytes(32);
    Ptr<DataStream> stream = DataStreamBuffer::Create(Symbol("buf"), bytes.data(), bytes.size());
    uint8_t in[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Only 4 of the 8 bytes fit between offset 28 and the end at 32; the write is cut there and
    // still succeeds.
    DataStreamOp write = Op(in, 8, 28);
    EXPECT_TRUE(stream->Write(write));
    EXPECT_EQ(4u, write.mCompleted);
    EXPECT_EQ(9, bytes[31]);
    DataStreamOp past = Op(in, 8, 32);
    EXPECT_TRUE(stream->Write(past));
    EXPECT_EQ(0u, past.mCompleted);

    Ptr<DataStream> sub = stream->GetSubStream(4, 8);
    ASSERT_TRUE(sub);
    // A range of a buffer is another buffer stream over the same memory, with no sub-stream
    // wrapper in between.
    EXPECT_NE(nullptr, dynamic_cast<DataStreamBuffer*>(sub.Get()));
    EXPECT_EQ(8u, sub->GetSize());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 12), ReadAll(sub, 0, 100));
    // A range starting past the end is empty, not a window outside the buffer.
    EXPECT_EQ(0u, stream->GetSubStream(40, 8)->GetSize());
    // sub holds 8 bytes, so from offset 4 only 4 are left, whatever size is asked.
    EXPECT_EQ(4u, sub->GetSubStream(4, 100)->GetSize());

    // A missing pointer or a zero size gives a usable null stream, so callers need not test the
    // result for null.
    EXPECT_NE(nullptr, dynamic_cast<DataStreamNull*>(DataStreamBuffer::Create(Symbol("n"), nullptr, 5).Get()));
    EXPECT_NE(nullptr, dynamic_cast<DataStreamNull*>(DataStreamBuffer::Create(Symbol("n"), bytes.data(), 0).Get()));
}

TEST(DataStreamNull, MovesNothingAndSucceeds) {
    Ptr<DataStream> stream = DataStreamNull::Create(Symbol("null"));
    EXPECT_EQ(eResourceAddress_Memory, stream->mResourceAddress.mType);
    uint8_t buffer[4] = {};
    DataStreamOp op = Op(buffer, 4, 0);
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(0u, op.mCompleted);
    EXPECT_TRUE(stream->Write(op));
    DataStreamInfo info;
    // Only the size is asked for, yet the kind must read as memory as well.
    stream->GetInfo(info, DataStreamInfo::kFlagSize);
    EXPECT_EQ(0u, info.mSize);
    EXPECT_EQ(DataStreamInfo::kKindMemory, info.mKind);
}

TEST(DataStreamSubStream, RangesAreCutFlattenedAndSelfRangesShared) {
    const std::vector<uint8_t> bytes = SteppedBytes(100);
    Ptr<DataStream> parent = MemoryWith(bytes, 16);

    // Start 0 with size 0 means the whole stream, which is answered with the parent itself and one
    // more reference to it.
    Ptr<DataStream> same = parent->GetSubStream(0, 0);
    EXPECT_EQ(parent.Get(), same.Get());
    EXPECT_EQ(2, parent->GetRefCount());

    Ptr<DataStream> outer = parent->GetSubStream(10, 50);
    auto* outerSub = dynamic_cast<DataStreamSubStream*>(outer.Get());
    ASSERT_NE(nullptr, outerSub);
    EXPECT_EQ(50u, outer->GetSize());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 60), ReadAll(outer, 0, 80));

    // start and size count from the outer range, expectStart from the parent. expectSize is the
    // limit the sub-stream keeps and length is what can really be read; they differ only in the
    // last row.
    struct Case {
        uint64_t start, size, expectStart, expectSize, length;
    };
    // The outer range covers parent bytes 10 to 59. For {40, 20} the start is 10 + 40 = 50, and 50
    // - 40 = 10 bytes remain, so 20 is cut to 10. The last row gets the largest possible start,
    // which puts each read past the parent's end while its limit stays 5.
    const Case cases[] = {
        {5, 10, 15, 10, 10},
        {5, 0, 15, 45, 45},    // to the end of the outer range
        {0, 80, 10, 50, 50},   // larger inner size keeps the outer one
        {40, 20, 50, 10, 10},  // cut at the outer end
        {60, 5, ~0ull, 5, 0},  // beyond the outer range: empty
    };
    for (const Case& c : cases) {
        Ptr<DataStream> inner = outer->GetSubStream(c.start, c.size);
        auto* sub = dynamic_cast<DataStreamSubStream*>(inner.Get());
        ASSERT_NE(nullptr, sub);
        // A range of a range points straight at the memory stream, so nesting adds no further hop
        // to a read.
        EXPECT_EQ(parent.Get(), sub->GetParent().Get());
        EXPECT_EQ(c.expectStart, sub->GetStart());
        EXPECT_EQ(c.expectSize, sub->GetSizeLimit());
        EXPECT_EQ(c.length, inner->GetSize());
        EXPECT_EQ(c.length, ReadAll(inner, 0, 200).size());
    }

    // Size 0 with a start past the end must not be worked out as a remaining length below zero.
    EXPECT_EQ(0u, parent->GetSubStream(500, 0)->GetSize());

    // Writes stay inside the range.
    uint8_t in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Offset 46 of the outer range is parent byte 56, leaving 4 bytes before the range ends at 60.
    // Parent byte 60 must keep its old value.
    DataStreamOp write = Op(in, 8, 46);
    EXPECT_TRUE(outer->Write(write));
    EXPECT_EQ(4u, write.mCompleted);
    EXPECT_EQ(bytes[60], ReadAll(parent, 60, 1)[0]);
}

TEST(DataStreamAppendStream, JoinsFlatReadsAcrossPartsAndRefusesWrites) {
    const std::vector<uint8_t> a = SteppedBytes(10, 1), b = SteppedBytes(20, 2), c = SteppedBytes(5, 3);
    Ptr<DataStream> x = MemoryWith(a, 16), y = MemoryWith(b, 16), z = MemoryWith(c, 16);
    Ptr<DataStream> yz, xyz;
    // Concatenate puts its result in the first argument. Joining x to the already joined yz must
    // give three flat parts, not a join inside a join.
    y->Concatenate(yz, z);
    x->Concatenate(xyz, yz);
    auto* joined = dynamic_cast<DataStreamAppendStream*>(xyz.Get());
    ASSERT_NE(nullptr, joined);
    ASSERT_EQ(3u, joined->GetPartCount());
    EXPECT_EQ(z.Get(), joined->GetPart(2).Get());

    std::vector<uint8_t> all(a);
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(35u, xyz->GetSize());
    EXPECT_EQ(all, ReadAll(xyz, 0, 35));
    // Takes 2 bytes from x, all 20 of y and 2 of z, so one read crosses both seams.
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 8, all.begin() + 32), ReadAll(xyz, 8, 24));

    bool ok = false;
    EXPECT_TRUE(ReadAll(xyz, 100, 4, &ok).empty());
    EXPECT_TRUE(ok);

    DataStreamInfo info;
    xyz->GetInfo(info, DataStreamInfo::kFlagKinds);
    EXPECT_EQ(DataStreamInfo::kKindJoined, info.mKind);
    // The base kind describes the parts, all memory streams here, while mKind describes the join.
    EXPECT_EQ(DataStreamInfo::kKindMemory, info.mBaseKind);

    uint8_t byte = 0;
    DataStreamOp write = Op(&byte, 1, 0);
    EXPECT_FALSE(xyz->Write(write));
    EXPECT_EQ(0u, write.mCompleted);

    Ptr<DataStream> dest = DataStreamMemory::Create(Symbol("dest"), 8);
    // The arguments are destination, destination offset, source offset and size: bytes 5 to 31
    // land at offset 3.
    EXPECT_EQ(27u, xyz->CopyStream(dest, 3, 5, 27));
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 5, all.begin() + 32), ReadAll(dest, 3, 100));
}

TEST(DataStreamAppendStream, FailedPartReadFailsTheWholeRead) {
    Ptr<DataStream> good = MemoryWith(SteppedBytes(10), 16);
    Ptr<DataStream> bad(new BrokenStream(10));
    Ptr<DataStream> joined;
    good->Concatenate(joined, bad);
    bool ok = true;
    uint32_t completed = 0;
    ReadAll(joined, 5, 10, &ok, &completed);
    EXPECT_FALSE(ok);
    EXPECT_EQ(7u, completed);  // five from the good part, two from the broken one
    // The copy does not count the two bytes of the failed read, though the read above did.
    EXPECT_EQ(5u, joined->CopyStream(DataStreamMemory::Create(Symbol("d")), 0, 5, 10));
}

TEST(DataStreamCopy, ShortOrFailedTransfersAreFailures) {
    const std::vector<uint8_t> bytes = SteppedBytes(64);
    Ptr<DataStream> source = MemoryWith(bytes, 16);
    std::vector<uint8_t> small(40);
    Ptr<DataStream> dest = DataStreamBuffer::Create(Symbol("small"), small.data(), small.size());

    // The destination takes only 40 bytes.
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mSize = 64;
    // Unlike a read, a copy that moves less than the size asked for answers false; mCopied still
    // tells how much arrived.
    EXPECT_FALSE(source->Copy(op));
    EXPECT_EQ(40u, op.mCopied);

    // The source ends before the size asked for.
    Ptr<DataStream> big = DataStreamMemory::Create(Symbol("big"));
    DataStreamCopyOp tooLong;
    tooLong.mpDestStream = big;
    tooLong.mSize = 100;
    EXPECT_FALSE(source->Copy(tooLong));
    EXPECT_EQ(64u, tooLong.mCopied);

    // The base copy (through a sub-range) stops at a failed read.
    Ptr<DataStream> broken(new BrokenStream(64));
    // The failing read claims half its bytes, but none of them may be counted as copied.
    EXPECT_EQ(0u, broken->CopyStream(big, 0, 0, 0));

    // Size 0 copies the whole source through the base loop.
    std::vector<uint8_t> out(64);
    Ptr<DataStream> whole = DataStreamBuffer::Create(Symbol("out"), out.data(), out.size());
    Ptr<DataStream> buffered = DataStreamBuffer::Create(Symbol("in"), const_cast<uint8_t*>(bytes.data()), 64);
    EXPECT_EQ(64u, buffered->CopyStream(whole, 0, 0, 0));
    EXPECT_EQ(bytes, out);
}

TEST(DataStreamCached, ReadsComeFromTheCacheUntilAWrite) {
    std::vector<uint8_t> sourceBytes = SteppedBytes(32, 1);
    // Source and cache hold different patterns, so the bytes returned tell which of the two served
    // a read.
    Ptr<DataStream> source = DataStreamBuffer::Create(Symbol("src"), sourceBytes.data(), sourceBytes.size());
    Ptr<DataStream> cache = MemoryWith(SteppedBytes(32, 50), 16);

    // With no cache to use, Create hands back the source itself and adds no wrapper.
    EXPECT_EQ(source.Get(), DataStreamCached::Create(WeakPtr<DataStream>(), source).Get());

    // The wrapper holds the cache weakly; the local cache variable is what keeps it alive.
    Ptr<DataStream> cached = DataStreamCached::Create(WeakPtr<DataStream>(cache.Get()), source);
    ASSERT_NE(source.Get(), cached.Get());
    EXPECT_EQ(SteppedBytes(32, 50), ReadAll(cached, 0, 32));

    Ptr<DataStream> range = cached->GetSubStream(8, 8);
    EXPECT_NE(nullptr, dynamic_cast<DataStreamCached*>(range.Get()));
    const std::vector<uint8_t> fromCache = SteppedBytes(32, 50);
    EXPECT_EQ(std::vector<uint8_t>(fromCache.begin() + 8, fromCache.begin() + 16), ReadAll(range, 0, 100));

    uint8_t in = 0xAB;
    DataStreamOp write = Op(&in, 1, 0);
    EXPECT_TRUE(cached->WriteData(write));
    // After a write the cache no longer matches the source, so it must be given up for good.
    EXPECT_FALSE(static_cast<DataStreamCached*>(cached.Get())->IsCacheAlive());
    // The buffer stream writes straight into sourceBytes, so this compares against the changed
    // vector, 0xAB included.
    EXPECT_EQ(sourceBytes, ReadAll(cached, 0, 32));
    EXPECT_EQ(0xAB, sourceBytes[0]);

    // A cache that died sends reads to the source.
    cache = nullptr;
    EXPECT_EQ(std::vector<uint8_t>(sourceBytes.begin() + 8, sourceBytes.begin() + 16), ReadAll(range, 0, 8));
}

// Reads on several threads while another thread writes: each read comes
// whole from the cache or whole from the source, never from a cache whose
// size was already reset.
TEST(DataStreamCachedConcurrency, ReadsOnThreadsWhileAWriteDropsTheCache) {
    // Every round builds new streams, because a single write ends the use of a cache. Repeating
    // gives the write more chances to land among the 600 reads.
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> sourceBytes = SteppedBytes(32, 1);
        Ptr<DataStream> source = DataStreamBuffer::Create(Symbol("src"), sourceBytes.data(), sourceBytes.size());
        Ptr<DataStream> cache = MemoryWith(SteppedBytes(32, 50));
        Ptr<DataStream> cached = DataStreamCached::Create(WeakPtr<DataStream>(cache.Get()), source);
        const std::vector<uint8_t> fromCache = SteppedBytes(16, 50);
        const std::vector<uint8_t> fromSource = SteppedBytes(16, 1);
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r)
            readers.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    const std::vector<uint8_t> got = ReadAll(cached.Get(), 0, 16);
                    // A short read counts as torn too, since its vector differs in length from
                    // both patterns.
                    if (got != fromCache && got != fromSource)
                        torn.fetch_add(1);
                }
            });
        uint8_t in = 0xAB;
        // The readers take bytes 0 to 15. A write among those would change what the source returns
        // and make a correct read look torn.
        DataStreamOp write = Op(&in, 1, 31);  // past what the readers read
        EXPECT_TRUE(cached->WriteData(write));
        // The threads use locals of this round by reference, so they must end before the round
        // does and before torn is judged.
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_EQ(0, torn.load());
        EXPECT_FALSE(static_cast<DataStreamCached*>(cached.Get())->IsCacheAlive());
    }
}

TEST(DataStreamCursor, AdvancesOnSuccessOnly) {
    const std::vector<uint8_t> bytes = SteppedBytes(10);
    DataStreamCursor cursor(MemoryWith(bytes, 16));
    uint8_t out[6];
    uint32_t count = 0;
    EXPECT_TRUE(cursor.Read(out, 6, &count));
    EXPECT_EQ(6u, count);
    // Only 4 bytes are left. A short read is a success, and the cursor moves by the 4 delivered,
    // not the 6 asked for.
    EXPECT_TRUE(cursor.Read(out, 6, &count));
    EXPECT_EQ(4u, count);
    EXPECT_EQ(10u, cursor.GetOffset());

    DataStreamCursor broken(Ptr<DataStream>(new BrokenStream(10)), 3);
    // A marker value: on failure count must stay as it was, even though BrokenStream reports 3 of
    // the 6 bytes.
    count = 99;
    EXPECT_FALSE(broken.Read(out, 6, &count));
    EXPECT_EQ(3u, broken.GetOffset());
    EXPECT_EQ(99u, count);

    DataStreamCursor writer(DataStreamMemory::Create(Symbol("w"), 16));
    EXPECT_TRUE(writer.Write(bytes.data(), 10, &count));
    EXPECT_TRUE(writer.Write(bytes.data(), 10, &count));
    // The second write must land after the first. Had the cursor stayed at 0, the size would be
    // 10.
    EXPECT_EQ(20u, writer.GetStream()->GetSize());
}
