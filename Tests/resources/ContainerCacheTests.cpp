/*
 * Checks the shared cache of decoded container chunks: which entry is reused, where decode pages
 * come from, and what happens when threads meet on one chunk. The tests build compressed
 * containers with a known pattern in each chunk, touch chunks with small reads that go through the
 * cache, and then question the cache directly. Entries belong to a container's implementation and
 * a chunk number. Looking an entry up counts as a use, so the checks themselves change the order
 * of eviction.
 */
#include "ContainerTestSupport.h"

#include "GameEngine/resources/DataStreamContainerImpl.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace ContainerTest;

namespace {

// Chunks are as large as a cache page, so a decoded chunk takes exactly one page.
constexpr uint32_t kChunk = DataStreamContainerCache::kPageSize;

class ContainerCache : public EngineServices {
protected:
    DataStreamContainerCache& Cache() { return *DataStreamContainerCache::Get(); }
};

// A container of `chunks` 64 KiB chunks; chunk c holds Pattern(.., c).
Ptr<DataStream> OpenChunks(uint32_t chunks, uint32_t seed = 0) {
    std::vector<uint8_t> payload;
    payload.reserve(size_t(chunks) * kChunk);
    for (uint32_t c = 0; c < chunks; ++c) {
        // The seed shifts the patterns: with 100, chunks 0 to 2 hold patterns 100 to 102, so data
        // taken from another container's entry would be noticed.
        const std::vector<uint8_t> chunk = Pattern(kChunk, c + seed);
        payload.insert(payload.end(), chunk.begin(), chunk.end());
    }
    return OpenBytes(WriteAs(payload, Mode::Compressed, kChunk));
}

// The cast needs a stream that really is a container. The pointer takes no reference, so it is
// good only while the container or a range of it is open.
DataStreamContainerImpl* ImplOf(const Ptr<DataStream>& container) {
    return static_cast<DataStream_Container*>(container.Get())->GetImplementation();
}

// Reads the last byte of a chunk: a partial read, through the cache.
void ReadLastByte(const Ptr<DataStream>& container, uint32_t chunk, uint32_t seed = 0) {
    std::vector<uint8_t> got;
    // For chunk 2 the offset is 2 * 65536 + 65535 = 196607. A failed assertion leaves this helper
    // only; the calling test goes on.
    ASSERT_TRUE(ReadAt(container, uint64_t(chunk) * kChunk + kChunk - 1, 1, got));
    ASSERT_EQ(got, std::vector<uint8_t>{Pattern(kChunk, chunk + seed).back()});
}

// Not a pure question: a hit makes the chunk the most recently used one.
bool IsCached(DataStreamContainerImpl* impl, uint32_t chunk) {
    return !DataStreamContainerCache::Get()->Lookup(impl, chunk).IsEmpty();
}

TEST_F(ContainerCache, TheFiftyFirstChunkEvictsTheLeastRecentlyUsed) {
    // Chunks 0 to 50 are one more than the 50 entries, so reading chunk 50 has to reuse the entry
    // of chunk 0.
    const Ptr<DataStream> container = OpenChunks(51);
    DataStreamContainerImpl* const impl = ImplOf(container);
    for (uint32_t c = 0; c <= 50; ++c)
        ReadLastByte(container, c);
    EXPECT_FALSE(IsCached(impl, 0));
    for (uint32_t c = 1; c <= 50; ++c)
        EXPECT_TRUE(IsCached(impl, c)) << c;
    EXPECT_EQ(Cache().CountEntriesOf(impl), 50u);
}

TEST_F(ContainerCache, ALookedUpChunkSurvivesTheNextFortyNineInsertions) {
    const Ptr<DataStream> container = OpenChunks(99);
    DataStreamContainerImpl* const impl = ImplOf(container);
    for (uint32_t c = 0; c < 50; ++c)
        ReadLastByte(container, c);
    // This lookup makes chunk 0 the newest and leaves chunk 1 the oldest.
    EXPECT_TRUE(IsCached(impl, 0));
    // The 49 new chunks push out 1 to 49. Chunk 0 is then the oldest one left, and one more
    // insertion would evict it.
    for (uint32_t c = 50; c < 99; ++c)
        ReadLastByte(container, c);
    EXPECT_TRUE(IsCached(impl, 0));
    EXPECT_FALSE(IsCached(impl, 1));
}

TEST_F(ContainerCache, NeighbouringReadsDecodeAChunkOnceAndWholeChunksBypassIt) {
    const Ptr<DataStream> container = OpenChunks(4);
    DataStreamContainerImpl* const impl = ImplOf(container);
    const uint32_t freePages = Cache().GetFreePageCount();

    std::vector<uint8_t> got;
    // A read of one whole chunk leaves no entry behind and holds no page.
    ASSERT_TRUE(ReadAt(container, kChunk, kChunk, got));
    EXPECT_EQ(got, Pattern(kChunk, 1));
    EXPECT_FALSE(IsCached(impl, 1));
    EXPECT_EQ(Cache().GetFreePageCount(), freePages);

    ReadLastByte(container, 2);
    // The word identifies the decode job behind the entry. If it is the same after the next read,
    // the chunk was not decoded again.
    const uintptr_t decoded = Cache().Lookup(impl, 2).GetWord();
    // The offset is 196606, the last byte but one of chunk 2.
    ASSERT_TRUE(ReadAt(container, 3 * kChunk - 2, 1, got));
    EXPECT_EQ(got[0], Pattern(kChunk, 2)[kChunk - 2]);
    EXPECT_EQ(Cache().Lookup(impl, 2).GetWord(), decoded);
    EXPECT_EQ(Cache().GetFreePageCount(), freePages - 1);
}

TEST_F(ContainerCache, DecodePagesComeBackWhenEntriesAreReused) {
    // Ten chunks more than there are entries, so ten entries are reused and their pages must
    // return to the pool.
    const Ptr<DataStream> container = OpenChunks(60);
    for (uint32_t c = 0; c < 60; ++c)
        ReadLastByte(container, c);
    // Fifty entries hold a page each; the two spare pages are free.
    EXPECT_EQ(Cache().GetFreePageCount(), DataStreamContainerCache::kSparePages);
    EXPECT_EQ(Cache().GetOverflowCount(), 0);
}

TEST_F(ContainerCache, OtherSizesComeFromTheEngineHeap) {
    DataStreamContainerCache& cache = Cache();
    const uint32_t freePages = cache.GetFreePageCount();
    // A block that is not of page size is counted as overflow and takes no page from the pool.
    void* const small = cache.Alloc(100, 16);
    ASSERT_TRUE(small);
    EXPECT_EQ(cache.GetOverflowCount(), 1);
    EXPECT_EQ(cache.GetFreePageCount(), freePages);
    void* const page = cache.Alloc(kChunk, 16);
    ASSERT_TRUE(page);
    EXPECT_EQ(cache.GetFreePageCount(), freePages - 1);
    // Free gets just the pointer, so the cache has to tell a heap block from a pool page by the
    // address.
    cache.Free(small);
    cache.Free(page);
    EXPECT_EQ(cache.GetOverflowCount(), 0);
    EXPECT_EQ(cache.GetFreePageCount(), freePages);

    // With every page taken, a page comes from the engine heap too.
    std::vector<void*> pages;
    for (uint32_t i = 0; i < freePages; ++i)
        pages.push_back(cache.Alloc(kChunk, 32));
    // The pool is empty now, so this page-sized block is counted as overflow as well.
    void* const extra = cache.Alloc(kChunk, 32);
    EXPECT_EQ(cache.GetOverflowCount(), 1);
    cache.Free(extra);
    for (void* p : pages)
        cache.Free(p);
    EXPECT_EQ(cache.GetOverflowCount(), 0);
    EXPECT_EQ(cache.GetFreePageCount(), freePages);
}

TEST_F(ContainerCache, AClosedContainerIsReusedFirst) {
    const Ptr<DataStream> kept = OpenChunks(50);
    DataStreamContainerImpl* const keptImpl = ImplOf(kept);
    // These 47 chunks and the three of the second container fill all 50 entries, so what is read
    // after that must reuse one.
    for (uint32_t c = 0; c < 47; ++c)
        ReadLastByte(kept, c);
    {
        Ptr<DataStream> closed = OpenChunks(3, 100);
        // A range shares the implementation: closing it alone changes nothing.
        Ptr<DataStream> range = closed->GetSubStream(10, 0);
        for (uint32_t c = 0; c < 3; ++c)
            ReadLastByte(closed, c, 100);
        // The implementation is still held by closed, so its three entries must stay.
        range = nullptr;
        EXPECT_EQ(Cache().CountEntriesOf(ImplOf(closed)), 3u);
    }
    // Without the closed container's entries moving to the front, these
    // would evict the kept container's oldest chunks.
    for (uint32_t c = 47; c < 50; ++c)
        ReadLastByte(kept, c);
    // Chunks 47 to 49 took the three entries of the closed container, so all 50 chunks of the kept
    // one are present.
    for (uint32_t c = 0; c < 50; ++c)
        EXPECT_TRUE(IsCached(keptImpl, c)) << c;
}

TEST_F(ContainerCache, ThreadsInsertingOneChunkShareOneEntry) {
    const Ptr<DataStream> container = OpenChunks(40);
    DataStreamContainerImpl* const impl = ImplOf(container);
    JobScheduler* const scheduler = GetJobScheduler();
    // Two finished jobs with different results stand in for two decodes of the same chunk, so the
    // test can tell whose handle was kept.
    const JobHandle<DataStreamOp> first(scheduler->GetCompletedJob(0));
    const JobHandle<DataStreamOp> second(scheduler->GetCompletedJob(1));
    for (uint32_t chunk = 0; chunk < 40; ++chunk) {
        std::atomic<int> ready{0};
        uintptr_t answers[2] = {};
        auto insert = [&](int index, const JobHandle<DataStreamOp>& handle) {
            // Each thread reports and then spins until both have arrived, so that the two
            // insertions fall as close together as possible.
            ++ready;
            while (ready.load() < 2) {
            }
            answers[index] = Cache().Insert(impl, chunk, handle).GetWord();
        };
        std::thread a(insert, 0, std::cref(first));
        std::thread b(insert, 1, std::cref(second));
        a.join();
        b.join();
        // Whichever insertion came first is kept, and both callers must be given that handle.
        EXPECT_EQ(answers[0], answers[1]) << chunk;
        EXPECT_EQ(Cache().Lookup(impl, chunk).GetWord(), answers[0]);
    }
    EXPECT_EQ(Cache().CountEntriesOf(impl), 40u);
}

TEST_F(ContainerCache, ReadersOnSeveralThreadsShareDecodedChunks) {
    // Fewer chunks than entries, so nothing is evicted and the count at the end is exact.
    constexpr uint32_t kChunks = 30;
    const Ptr<DataStream> container = OpenChunks(kChunks);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (uint32_t t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::vector<uint32_t> order(kChunks);
            for (uint32_t c = 0; c < kChunks; ++c)
                order[c] = c;
            // Seeding with the thread number gives the threads different orders that are the same
            // on every run.
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (const uint32_t c : order) {
                // The remainder keeps the eight bytes inside one chunk. Chunk 29 on thread 3 gives
                // 29 * 977 + 3 * 131 = 28726.
                const uint32_t at = (c * 977 + t * 131) % (kChunk - 8);
                std::vector<uint8_t> got;
                const std::vector<uint8_t> expected = Pattern(kChunk, c);
                if (!ReadAt(container, uint64_t(c) * kChunk + at, 8, got) ||
                    !std::equal(got.begin(), got.end(), expected.begin() + at) || got.size() != 8)
                    ++mismatches;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Every chunk is held once, however many threads asked for it.
    EXPECT_EQ(Cache().CountEntriesOf(ImplOf(container)), kChunks);
}

TEST_F(ContainerCache, ContainersReadWithoutACache) {
    DataStreamContainerCache::Shutdown();
    const Ptr<DataStream> container = OpenChunks(3);
    ReadLastByte(container, 1);
    std::vector<uint8_t> got;
    // The 131072 bytes from offset 100 are the last 65436 of chunk 0, all 65536 of chunk 1 and the
    // first 100 of chunk 2, so both partial and whole chunks are read without a cache.
    ASSERT_TRUE(ReadAt(container, 100, kChunk * 2, got));
    std::vector<uint8_t> expected = Pattern(kChunk, 0);
    const std::vector<uint8_t> next = Pattern(kChunk, 1);
    expected.insert(expected.end(), next.begin(), next.end());
    const std::vector<uint8_t> last = Pattern(kChunk, 2);
    expected.insert(expected.end(), last.begin(), last.begin() + 100);
    EXPECT_EQ(got, std::vector<uint8_t>(expected.begin() + 100, expected.end()));
    // Puts a cache back, so that the test ends with one in place as it began.
    ASSERT_TRUE(DataStreamContainerCache::Initialize());
}

} // namespace
