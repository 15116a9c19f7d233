// The disk cache: copies of containers in the cache folder, read in place of
// their sources; background copies, cancelling, eviction and file names.

#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/QBArchive2.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"

#include "ArchiveWriter.h"
#include "ContainerTestSupport.h"
#include "LocationTestSupport.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace ContainerTest;
namespace fs = std::filesystem;

constexpr uint64_t KiB = 1024;
constexpr uint32_t kBlock = DiskCache::kBlockSize;

// Reports 2^50 bytes free, so how full the machine's real disk is can't cause evictions. The
// eviction test swaps in its own query.
bool PlentyOfSpace(const String&, uint64_t& out) {
    out = 1ull << 50;
    return true;
}

// Fixture with a running cache but no place to cache to: SetUp makes only the content folder, and
// a test calls MountCache when it wants copies made. Requests are queued with SetCacheMode and
// carried out inside Update, so a test checks the state before and after the updates it runs
// itself.
class DiskCacheTest : public EngineServices {
protected:
    void SetUp() override {
        EngineServices::SetUp();
        ResetLocationSystem();
        mRoot = mTemp.Create("diskcache");
        ASSERT_FALSE(mRoot.empty());
        mCacheFolder = mRoot + "cache/";
        fs::create_directories(mRoot + "content");
        DiskCache::Initialize();
        Cache().SetFreeSpaceQuery(PlentyOfSpace);
    }
    void TearDown() override {
        // The cache goes first, while the location system and the folder it works in are still
        // there; the base services, started before it, end last.
        DiskCache::Shutdown();
        ResetLocationSystem();
        mTemp.Remove();
        EngineServices::TearDown();
    }

    // Fetched again at each call, because the eviction test shuts the cache down and starts it
    // anew in mid-test.
    static DiskCache& Cache() { return *DiskCache::Get(); }
    // One engine frame: the update, then the rest of the frame's time.
    static void RunFrame() {
        Cache().Update();
        // Gives background work time to move on between updates. Tests that count exact updates
        // call Update directly instead.
        Win32::Sleep(1);
    }

    void MountCache() {
        Ptr<ResourceConcreteLocation> location;
        DiskCache::CreateLocation(location, String(mCacheFolder.c_str()));
        // A failed ASSERT_TRUE leaves only this helper; the calling test runs on.
        ASSERT_TRUE(location);
    }

    // A container file in the content folder, opened as a container stream.
    Ptr<DataStream> OpenContainer(const std::string& name, const std::vector<uint8_t>& file) {
        const std::string path = mRoot + "content/" + name;
        WriteBytes(path, file);
        return OpenContainerAt(path);
    }
    // Opens a file already on disk without writing it, for tests that open one source twice or
    // change it between two openings.
    static Ptr<DataStream> OpenContainerAt(const std::string& path) {
        Ptr<DataStream> out;
        DataStream_Container::Open(out, DataStreamFile_Win::OpenFile(path.c_str(), Win32::kFileAccessRead, 2));
        return out;
    }

    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when the function returns. An existing file is cut to nothing and rewritten in place,
        // not replaced by a new one.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<uint8_t> FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Moves the write time into the past: a larger hoursAgo makes an older file, and the eviction
    // test expects the older ones to go first.
    static void SetAge(const std::string& path, int hoursAgo) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
    }

    // Names in the cache folder.
    std::set<std::string> CacheFiles() const {
        std::set<std::string> names;
        // directory_iterator throws on a missing folder, so one not made yet counts as empty.
        if (fs::exists(mCacheFolder))
            for (const auto& entry : fs::directory_iterator(mCacheFolder))
                names.insert(entry.path().filename().string());
        return names;
    }
    // The match is on a lower-case ".temp" with at least one character before it, so "OLD.TEMP" is
    // not listed.
    std::set<std::string> TempFiles() const {
        std::set<std::string> names;
        for (const std::string& name : CacheFiles())
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".temp") == 0)
                names.insert(name);
        return names;
    }

    // What a container over these file bytes reads.
    static std::vector<uint8_t> ContainerBytes(const std::vector<uint8_t>& file) {
        Ptr<DataStream> container;
        DataStream_Container::Open(container, MemoryWith(file));
        return BytesOf(container);
    }

    // Compares the stream in use now with the source stream; any stream other than the source
    // counts as the copy. The cast is unchecked, so the argument must be a non-null
    // DataStream_Container.
    static bool ReadsCopy(const Ptr<DataStream>& container) {
        DataStreamContainerImpl* const implementation =
            static_cast<DataStream_Container*>(container.Get())->GetImplementation();
        return implementation->GetCurrent().Get() != implementation->mpSource.Get();
    }

    TempFolder mTemp;
    // Must end with a separator, since folder and file names are appended to it directly.
    std::string mRoot;
    std::string mCacheFolder;
};

// ---------------------------------------------------------------------------

TEST_F(DiskCacheTest, ModeOneCopiesInsideTheUpdateAndReadsTheSameBytes) {
    // The sizes sit around block borders. Taking the header off 2 * kBlock makes the plain file
    // exactly two blocks long, so there is no partial last block to cut; 3000 bytes gives a file
    // with nothing but a partial one.
    const struct {
        const char* label;
        Mode mode;
        size_t payload;
    } cases[] = {
        {"plain, last block partial (600 KiB)", Mode::Plain, 600 * KiB},
        {"plain, whole blocks", Mode::Plain, 2 * kBlock - kContainerPlainHeaderSize},
        {"plain, smaller than a block", Mode::Plain, 3000},
        {"compressed, several blocks", Mode::Compressed, 1300 * KiB},
        {"enciphered", Mode::Encrypted, 700 * KiB},
    };
    MountCache();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> payload = WithNoise(Pattern(c.payload, uint32_t(index)), c.payload / 3, c.payload / 3);
        const std::vector<uint8_t> file = WriteAs(payload, c.mode, 0x10000);
        ASSERT_FALSE(file.empty());
        const std::string path = mRoot + "content/source" + std::to_string(index++);
        const Ptr<DataStream> container = OpenContainer(fs::path(path).filename().string(), file);
        ASSERT_TRUE(container);
        // Read while the container still uses its source, as the reference for what the copy must
        // give later.
        const std::vector<uint8_t> before = BytesOf(container);

        const std::set<std::string> filesBefore = CacheFiles();
        ASSERT_TRUE(SetCacheMode(container, 1));
        EXPECT_TRUE(IsBeingCached(container));
        // A single update has to take a mode 1 request from waiting to finished, however many
        // blocks the file has.
        Cache().Update();
        EXPECT_FALSE(IsBeingCached(container));
        ASSERT_TRUE(ReadsCopy(container));
        EXPECT_TRUE(TempFiles().empty());

        // One new file, holding exactly the source's bytes (the last block cut).
        std::set<std::string> added;
        // Copies from earlier cases stay in the folder, so the new one is found by comparing the
        // names before and after.
        for (const std::string& name : CacheFiles())
            if (!filesBefore.count(name))
                added.insert(name);
        ASSERT_EQ(added.size(), 1u);
        // The copy holds the raw container file, still compressed or enciphered, and not the
        // payload read through it.
        EXPECT_EQ(FileBytes(mCacheFolder + *added.begin()), file);

        // The source is spoilt on disk: the container keeps reading the copy.
        WriteBytes(path, std::vector<uint8_t>(file.size(), 0));
        EXPECT_EQ(BytesOf(container), before);
        // Only the first payload.size() bytes are compared, so the container may return more than
        // the payload after them.
        EXPECT_EQ(std::vector<uint8_t>(before.begin(), before.begin() + ptrdiff_t(payload.size())), payload);
    }
    EXPECT_EQ(Cache().GetUnusableCount(), 0u);
}

TEST_F(DiskCacheTest, ModeTwoAdvancesOneBlockPairPerFrame) {
    MountCache();
    // Two and a half blocks of payload plus the header round up to blocks = 3, as long as the
    // header is under half a block. The test then asks for at least 4 frames: one to start and
    // three to write.
    const std::vector<uint8_t> payload = Noise(5 * kBlock / 2);
    const std::vector<uint8_t> file = WriteAs(payload, Mode::Plain, 0x10000);
    const Ptr<DataStream> container = OpenContainer("music.qbarch", file);
    ASSERT_TRUE(container);
    ASSERT_TRUE(SetCacheMode(container, 2));

    const size_t blocks = (file.size() + kBlock - 1) / kBlock;
    size_t frames = 0;
    bool sawTemp = false;
    // The limit of 5000 frames turns a copy that never finishes into a failed check below instead
    // of a hang.
    while (IsBeingCached(container) && frames < 5000) {
        RunFrame();
        ++frames;
        sawTemp = sawTemp || !TempFiles().empty();
        // Asked again because the update may just have finished the copy. While the request is
        // open, the container must stay on its source and not read a half-written file.
        if (IsBeingCached(container)) {
            EXPECT_FALSE(ReadsCopy(container));
        }
    }
    EXPECT_TRUE(sawTemp);
    // A start, then at least one frame for each block written.
    EXPECT_GE(frames, blocks + 1);
    EXPECT_TRUE(ReadsCopy(container));
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(BytesOf(container), payload);
}

TEST_F(DiskCacheTest, PromotedBackgroundCopyFinishesAtTheNextUpdate) {
    MountCache();
    const std::vector<uint8_t> file = WriteAs(Noise(3 * kBlock), Mode::Plain, 0x10000);
    const struct {
        const char* label;
        int framesBeforePromote;  // 0: still waiting; 2: already copying in the background
    } cases[] = {{"waiting", 0}, {"copying", 2}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A request ahead keeps the first case waiting.
        const Ptr<DataStream> ahead = OpenContainer("ahead" + std::to_string(index), WriteAs(Noise(4 * kBlock, 9), Mode::Plain, 0x10000));
        const Ptr<DataStream> container = OpenContainer("late" + std::to_string(index++), file);
        // The order of the two requests sets up the case. With 0 frames "ahead" is queued first
        // and the container waits behind it; with 2 frames the container is first, so both updates
        // work on its copy.
        ASSERT_TRUE(SetCacheMode(c.framesBeforePromote ? container : ahead, 2));
        ASSERT_TRUE(SetCacheMode(c.framesBeforePromote ? ahead : container, 2));
        for (int i = 0; i < c.framesBeforePromote; ++i)
            Cache().Update();
        // Three blocks of payload and a header span at least four blocks, more than two updates
        // can copy in the background.
        EXPECT_TRUE(IsBeingCached(container));
        EXPECT_TRUE(PromoteCaching(container));
        EXPECT_FALSE(PromoteCaching(container));  // already mode 1
        Cache().Update();
        EXPECT_FALSE(IsBeingCached(container));
        EXPECT_TRUE(ReadsCopy(container));
        // Drops the background request that is still open, so it does not stand in front of the
        // next case's requests.
        Uncache(ahead);
    }
}

TEST_F(DiskCacheTest, TwoContainersOfOneSourceShareOneFileUntilBothLetGo) {
    MountCache();
    const std::vector<uint8_t> payload = Noise(kBlock + 1000);
    const std::string path = mRoot + "content/shared";
    WriteBytes(path, WriteAs(payload, Mode::Plain, 0x10000));
    const Ptr<DataStream> first = OpenContainerAt(path);
    const Ptr<DataStream> second = OpenContainerAt(path);
    ASSERT_TRUE(SetCacheMode(first, 1));
    ASSERT_TRUE(SetCacheMode(second, 1));
    Cache().Update();
    EXPECT_TRUE(ReadsCopy(first));
    EXPECT_TRUE(ReadsCopy(second));
    ASSERT_EQ(CacheFiles().size(), 1u);
    const std::string sharedName = *CacheFiles().begin();
    const uint64_t fileSize = fs::file_size(mCacheFolder + sharedName);
    // The shared file counts once in the total, although two containers read it.
    EXPECT_EQ(Cache().GetTotalBytes(), fileSize);

    // With no budget left, a third source makes room: the shared file goes
    // only once neither container reads it.
    Cache().SetBudget(0);
    const struct {
        const char* label;
        Ptr<DataStream> release;
        bool sharedSurvives;
    } steps[] = {{"one still reads it", first, true}, {"both let go", second, false}};
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        // In the first step the second container still holds the shared file, so it must outlive
        // the eviction that a budget of 0 forces. In the second step nobody holds it, and the same
        // pressure removes it.
        Uncache(step.release);
        const Ptr<DataStream> other = OpenContainer("other" + std::to_string(index++), WriteAs(Noise(1000, 7), Mode::Plain, 0x10000));
        ASSERT_TRUE(SetCacheMode(other, 1));
        Cache().Update();
        EXPECT_EQ(fs::exists(mCacheFolder + sharedName), step.sharedSurvives);
        // Holds in both steps: first the bytes come from the shared copy, then, once the second
        // container has let go, from its own source.
        EXPECT_EQ(BytesOf(second), payload);
        Uncache(other);
    }
}

TEST_F(DiskCacheTest, CancelledCopiesLeaveNoFile) {
    MountCache();
    const std::vector<uint8_t> payload = Noise(3 * kBlock);
    const std::vector<uint8_t> file = WriteAs(payload, Mode::Plain, 0x10000);
    // The source spans at least four blocks, so even after 3 updates the copy is unfinished and
    // Uncache has something to cancel.
    const struct {
        const char* label;
        int frames;
    } cases[] = {{"before it starts", 0}, {"after the first block", 1}, {"mid-copy", 3}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Ptr<DataStream> container = OpenContainer("cancel" + std::to_string(index++), file);
        ASSERT_TRUE(SetCacheMode(container, 2));
        for (int i = 0; i < c.frames; ++i)
            Cache().Update();
        EXPECT_TRUE(IsBeingCached(container));
        Uncache(container);
        EXPECT_FALSE(IsBeingCached(container));
        EXPECT_FALSE(ReadsCopy(container));
        // The folder and the total are checked after one more update, so cleaning up may take
        // until then.
        Cache().Update();
        EXPECT_TRUE(CacheFiles().empty());
        EXPECT_EQ(Cache().GetTotalBytes(), 0u);
        EXPECT_EQ(BytesOf(container), payload);
    }
}

TEST_F(DiskCacheTest, ClosingTheContainerEndsItsRequest) {
    MountCache();
    const std::vector<uint8_t> file = WriteAs(Noise(3 * kBlock), Mode::Plain, 0x10000);
    Ptr<DataStream> container = OpenContainer("closed", file);
    ASSERT_TRUE(SetCacheMode(container, 2));
    Cache().Update();
    // Drops the test's only pointer in mid-copy. The request must end with the container and not
    // carry on to a finished file.
    container = nullptr;
    Cache().Update();
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_EQ(Cache().GetTotalBytes(), 0u);
}

TEST_F(DiskCacheTest, FailedReadLeavesTheSourceInUse) {
    MountCache();
    const std::vector<uint8_t> payload = Noise(3 * kBlock);
    const Ptr<TestSourceStream> source = new TestSourceStream(WriteAs(payload, Mode::Plain, 0x10000));
    Ptr<DataStream> container;
    // A second pointer to the same stream; the test keeps its own so it can switch the read
    // failure on and off.
    DataStream_Container::Open(container, Ptr<DataStream>(source.Get()));
    ASSERT_TRUE(container);
    // Set after opening, so the container itself opens normally. The first block can be read and
    // the copy breaks off after it, which must also take away what was already written.
    source->mFailFrom = kBlock;
    ASSERT_TRUE(SetCacheMode(container, 1));
    Cache().Update();
    EXPECT_FALSE(ReadsCopy(container));
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_EQ(Cache().GetUnusableCount(), 1u);
    // Moves the failing offset past any real position, so the source can be read to its end again.
    source->mFailFrom = ~0ull;
    EXPECT_EQ(BytesOf(container), payload);
}

// Only names the cache gives ("<hex>_<size>_<hex>", and that with ".temp"
// while a copy is made) are its files; the rest of the folder is not its own.
TEST_F(DiskCacheTest, FirstUpdateDeletesItsLeftoverTempFilesAndIndexesOnlyItsOwnFiles) {
    // Nothing has been mounted yet, so the test makes the folder itself before putting files in
    // it.
    fs::create_directories(mCacheFolder);
    // Each kept but uncounted name misses the pattern in one way: no third part, a middle part
    // that is no number, a part that is not hex, or a tail after the last part. The second entry
    // shows that letter case does not matter and that a temp file goes even when its length (20)
    // differs from the size in its name (2048).
    const struct {
        const char* name;
        size_t size;
        bool kept;
        bool counted;
    } files[] = {
        {"1f_2048_00000000deadbeef.temp", 2048, false, false},
        {"1F_2048_DEADBEEF.TEMP", 20, false, false},
        {"2a_300_00000000", 300, true, true},
        {"2a_400_0123456789abcdef", 400, true, true},
        {"1f_2048.temp", 30, true, false},
        {"OLD.TEMP", 10, true, false},
        {"notes.temp.txt", 5, true, false},
        {"save_1_game", 7, true, false},
        {"2a_x1_00", 3, true, false},
        {"2a_300_00000000_copy", 11, true, false},
    };
    for (const auto& file : files)
        WriteBytes(mCacheFolder + file.name, std::vector<uint8_t>(file.size, 1));
    Cache().Update();  // no cache location yet: nothing happens
    EXPECT_EQ(CacheFiles().size(), std::size(files));
    MountCache();
    Cache().Update();
    std::set<std::string> kept;
    uint64_t counted = 0;
    for (const auto& file : files) {
        if (file.kept)
            kept.insert(file.name);
        // Just the two finished copies count: 300 + 400 = 700 bytes.
        counted += file.counted ? file.size : 0;
    }
    EXPECT_EQ(CacheFiles(), kept);
    EXPECT_EQ(Cache().GetTotalBytes(), counted);
}

TEST_F(DiskCacheTest, EvictionRemovesOldestUnpinnedFilesUntilThereIsRoom) {
    // Old files, "a" oldest, "d" newest, "c" the largest. A new source of
    // about 600 KiB is cached, with another container's cache file pinned
    // (older than all of them). A file of the user's, older still and
    // larger, is never the cache's to evict.
    const std::string kA = "a_1_a", kB = "b_1_b", kC = "c_1_c", kD = "d_1_d";
    const std::string kForeign = "notes.txt";
    // The old files total 450 KiB. With 400 KiB left for them, "a" goes and 350 remain; with 250
    // KiB, "a" and "b" go and exactly 250 remain. In the last case the budget would hold all four,
    // but the disk is 200 KiB short, which "a" and "b" together just cover.
    const struct {
        const char* label;
        uint64_t budgetExtra;   // budget above the new and the pinned file's bytes
        uint64_t freeSpace;     // 0: plenty
        std::set<std::string> survivors;
    } cases[] = {
        {"all fit", 450 * KiB, 0, {kA, kB, kC, kD}},
        {"one file too many", 400 * KiB, 0, {kB, kC, kD}},
        {"a little over", 250 * KiB, 0, {kC, kD}},
        {"no room at all", 0, 0, {}},
        {"the disk is short", 450 * KiB, 1, {kC, kD}},
    };
    struct OldFile {
        uint64_t size;
        int hoursAgo;
    };
    // The names are valid hex, so the files count as the cache's own. Their middle part says 1,
    // yet the totals below use the real sizes.
    const std::map<std::string, OldFile> oldFiles = {
        {kC, {150 * KiB, 3}}, {kA, {100 * KiB, 5}}, {kD, {100 * KiB, 2}}, {kB, {100 * KiB, 4}}};
    // Static so that the lambdas can read it without a capture.
    static uint64_t sFreeSpace = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case begins with an empty folder and a new cache, so no file or budget carries over
        // from the case before.
        DiskCache::Shutdown();
        ResetLocationSystem();
        fs::remove_all(mCacheFolder);
        DiskCache::Initialize();
        Cache().SetFreeSpaceQuery([](const String&, uint64_t& out) {
            out = sFreeSpace;
            return true;
        });
        sFreeSpace = 1ull << 50;
        MountCache();
        // The pinned file: a container cached first, then made the oldest.
        const std::vector<uint8_t> pinnedFile = WriteAs(Noise(50 * KiB, 3), Mode::Plain, 0x10000);
        const Ptr<DataStream> pinned = OpenContainer("pinned", pinnedFile);
        ASSERT_TRUE(SetCacheMode(pinned, 1));
        Cache().Update();
        ASSERT_TRUE(ReadsCopy(pinned));
        // The folder holds nothing else yet, so the first name is the pinned file's.
        const std::string pinnedName = *CacheFiles().begin();

        // Restart over the folder with the old files in it.
        for (const auto& [name, old] : oldFiles) {
            WriteBytes(mCacheFolder + name, std::vector<uint8_t>(old.size, 7));
            SetAge(mCacheFolder + name, old.hoursAgo);
        }
        WriteBytes(mCacheFolder + kForeign, std::vector<uint8_t>(300 * KiB, 9));
        SetAge(mCacheFolder + kForeign, 20);
        // Older than the four old files, so by age alone it would be evicted before them. Only
        // being in use keeps it.
        SetAge(mCacheFolder + pinnedName, 9);
        Uncache(pinned);
        DiskCache::Shutdown();
        ResetLocationSystem();
        // Here the location is mounted before the cache starts, the reverse of the order above;
        // the cache has to work either way.
        MountCache();
        DiskCache::Initialize();
        Cache().SetFreeSpaceQuery([](const String&, uint64_t& out) {
            out = sFreeSpace;
            return true;
        });
        ASSERT_TRUE(SetCacheMode(pinned, 1));
        // The first update after the restart also takes stock of the old files, before the new
        // source asks for room.
        Cache().Update();
        ASSERT_TRUE(ReadsCopy(pinned));

        const std::vector<uint8_t> newFile = WriteAs(Noise(600 * KiB, 4), Mode::Plain, 0x10000);
        const Ptr<DataStream> container = OpenContainer("new", newFile);
        // Covers the new and the pinned file exactly, so budgetExtra is just what is left for the
        // old files. It is set after the pinned request so that it bears on the new copy alone.
        Cache().SetBudget(newFile.size() + pinnedFile.size() + c.budgetExtra);
        // The disk answer: the new file and half again, plus the reserve, and
        // 200 KiB short of that.
        if (c.freeSpace)
            sFreeSpace = newFile.size() * 3 / 2 + DiskCache::kFreeSpaceReserve - 200 * KiB;
        // The query gives the same figure however many files are deleted. For "c" and "d" to
        // survive the short disk, the cache must count the bytes it frees and not wait for the
        // answer to rise.
        ASSERT_TRUE(SetCacheMode(container, 1));
        Cache().Update();
        EXPECT_TRUE(ReadsCopy(container));

        std::set<std::string> survivors;
        uint64_t survivingBytes = 0;
        for (const std::string& name : CacheFiles()) {
            // The folder also holds the new, the pinned and the foreign file, which are checked on
            // their own below.
            if (oldFiles.count(name)) {
                survivors.insert(name);
                survivingBytes += oldFiles.at(name).size;
            }
        }
        EXPECT_EQ(survivors, c.survivors);
        EXPECT_TRUE(fs::exists(mCacheFolder + pinnedName));
        EXPECT_TRUE(fs::exists(mCacheFolder + kForeign));
        EXPECT_EQ(Cache().GetTotalBytes(), newFile.size() + pinnedFile.size() + survivingBytes);
    }
}

// A copy is found again only for the very file it was made of: a patch of
// the same size, even with its write time set back, written in place or
// renamed into place, gets a copy of its own.
TEST_F(DiskCacheTest, CacheFileNamesFollowTheSourceContent) {
    MountCache();
    const std::vector<uint8_t> original = WriteAs(Pattern(900 * KiB, 1), Mode::Compressed, 0x10000);
    const std::vector<uint8_t> plainOriginal = WriteAs(Noise(300 * KiB, 1), Mode::Plain, 0x10000);
    const std::vector<uint8_t> plainPatched = WriteAs(Noise(300 * KiB, 2), Mode::Plain, 0x10000);
    enum Write { eUntouched, eInPlace, eRenamedIntoPlace };
    // Writing the same bytes again and restoring the time still counts as a changed source: it
    // costs one more copy. Only a file left alone finds its old one.
    const struct {
        const char* label;
        std::vector<uint8_t> first, second;
        Write write;
        bool keepTime;      // the patch keeps the modification time
        bool sameName;
    } cases[] = {
        {"untouched source finds its copy", original, original, eUntouched, false, true},
        {"the same bytes written again", original, original, eInPlace, true, false},
        {"equal-size plain patch, new time", plainOriginal, plainPatched, eInPlace, false, false},
        {"equal-size plain patch in place, same time", plainOriginal, plainPatched, eInPlace, true, false},
        {"equal-size plain patch renamed into place, same time", plainOriginal, plainPatched, eRenamedIntoPlace,
         true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.first.size(), c.second.size());
        const std::string path = mRoot + "content/patched" + std::to_string(index++);
        WriteBytes(path, c.first);
        // Two hours back, so that a patch which does not keep the time clearly differs from the
        // first version.
        SetAge(path, 2);
        // Read back from the file, so that restoring it later uses exactly the value the file
        // system stored.
        const fs::file_time_type firstTime = fs::last_write_time(path);
        Ptr<DataStream> container = OpenContainerAt(path);
        ASSERT_TRUE(SetCacheMode(container, 1));
        Cache().Update();
        ASSERT_TRUE(ReadsCopy(container));
        const std::set<std::string> afterFirst = CacheFiles();
        container = nullptr;
        Cache().Update();

        // File systems stamp changes with a coarse clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (c.write == eInPlace) {
            WriteBytes(path, c.second);
        } else if (c.write == eRenamedIntoPlace) {
            // The rename puts a different file under the old name, where the in-place case changes
            // the contents of the same file.
            WriteBytes(path + ".new", c.second);
            fs::rename(path + ".new", path);
        }
        if (c.keepTime)
            fs::last_write_time(path, firstTime);
        const uint32_t unusable = Cache().GetUnusableCount();
        container = OpenContainerAt(path);
        // Mode 2 tells the two outcomes apart: after one update a copy that was found is in use,
        // while a new one is still being made. Mode 1 would have finished either by then.
        ASSERT_TRUE(SetCacheMode(container, 2));
        Cache().Update();
        // A copy found at once is used at the first update.
        EXPECT_EQ(IsBeingCached(container), !c.sameName);
        for (int frame = 0; frame < 5000 && IsBeingCached(container); ++frame)
            RunFrame();
        EXPECT_EQ(CacheFiles() == afterFirst, c.sameName);
        EXPECT_EQ(Cache().GetUnusableCount(), unusable);
        EXPECT_TRUE(BytesOf(container) == ContainerBytes(c.second)) << "it reads what its source holds now";
        container = nullptr;
        Cache().Update();
    }
}

// A copy cut short (or grown) on the disk under its own name is not read:
// it is made again from the source.
TEST_F(DiskCacheTest, ACopyOfAnotherSizeThanItsSourceIsMadeAgain) {
    MountCache();
    const std::vector<uint8_t> file = WriteAs(Noise(300 * KiB, 3), Mode::Plain, 0x10000);
    const std::string path = mRoot + "content/cut";
    WriteBytes(path, file);
    // The second round starts from the copy the first one repaired, found under the same name
    // because the source never changes.
    for (const long change : {-1000L, 1000L}) {
        SCOPED_TRACE(change);
        Ptr<DataStream> container = OpenContainerAt(path);
        ASSERT_TRUE(SetCacheMode(container, 1));
        Cache().Update();
        ASSERT_TRUE(ReadsCopy(container));
        const std::string copy = mCacheFolder + *CacheFiles().begin();
        container = nullptr;
        Cache().Update();
        fs::resize_file(copy, uint64_t(long(file.size()) + change));

        const uint32_t unusable = Cache().GetUnusableCount();
        container = OpenContainerAt(path);
        ASSERT_TRUE(SetCacheMode(container, 1));
        Cache().Update();
        EXPECT_TRUE(ReadsCopy(container));
        EXPECT_EQ(fs::file_size(copy), file.size());
        EXPECT_EQ(Cache().GetUnusableCount(), unusable);
        // The wrong length, 1000 bytes off, must have left the total when the copy was replaced.
        EXPECT_EQ(Cache().GetTotalBytes(), file.size());
        EXPECT_TRUE(BytesOf(container) == ContainerBytes(file));
        container = nullptr;
        Cache().Update();
    }
}

TEST(DiskCacheNames, StampSeparatesEqualSizeContainers) {
    // No fixture and no DiskCache here, just the services started for the container streams. The
    // inner block closes those streams before the services shut down in reverse order.
    ASSERT_TRUE(JobScheduler::Initialize(2));
    ASSERT_TRUE(AsyncHeap::Initialize());
    ASSERT_TRUE(DataStreamContainerCache::Initialize());
    {
        // Same size, same (absent) file time, different chunk tables.
        std::vector<uint8_t> payload = Pattern(200 * KiB, 1);
        const Ptr<DataStream> a = OpenBytes(WriteAs(payload, Mode::Compressed, 0x10000));
        payload.assign(payload.size(), 0);
        payload[0] = 1;
        const Ptr<DataStream> b = OpenBytes(WriteAs(payload, Mode::Compressed, 0x10000));
        auto stampOf = [](const Ptr<DataStream>& stream) {
            return DiskCache::ComputeStamp(*static_cast<DataStream_Container*>(stream.Get())->GetImplementation());
        };
        EXPECT_NE(stampOf(a), stampOf(b));
        // A container opened separately over equal bytes gives the same stamp, so it depends on
        // the contents and not on the object.
        EXPECT_EQ(stampOf(a), stampOf(OpenBytes(WriteAs(Pattern(200 * KiB, 1), Mode::Compressed, 0x10000))));
    }
    // The first part is the symbol's value in lower-case hex, the second the size in decimal, and
    // the third the stamp padded with zeros to 16 hex digits.
    EXPECT_EQ(DiskCache::MakeFileName(Symbol::FromCrc(0xABCDEF0123456789ull), 614400, 0x1234abcd),
              String("abcdef0123456789_614400_000000001234abcd"));
    DataStreamContainerCache::Shutdown();
    AsyncHeap::Shutdown();
    JobScheduler::Shutdown();
}

TEST_F(DiskCacheTest, ArchiveLocationReadsItsEntriesFromTheCopy) {
    MountCache();
    using namespace ArchiveTest;
    ArchiveWriter writer(3);
    const std::vector<uint8_t> big = Noise(900 * KiB, 5);
    const std::vector<uint8_t> small = Pattern(5000, 6);
    writer.Add("big.bin", big);
    writer.Add("small.txt", small);
    // The archive is wrapped in a container, since it is container files that the cache copies.
    WriteBytes(mRoot + "content/data.qbarch", WrapInContainer(writer.Build(), ContainerForm::Compressed));
    Ptr<ResourceConcreteLocation> folder;
    ResourceConcreteLocation_Directory::Create(folder, Symbol("<Content>/"), String((mRoot + "content/").c_str()),
                                               false);
    ASSERT_TRUE(folder);
    Ptr<DataStream> file;
    folder->OpenResource(file, Symbol("data.qbarch"), kResourceOpenRead, 0);
    const Ptr<ResourceConcreteLocation> location =
        ResourceLocation_QBArchive::Create(Symbol("<Data>/"), file, kResourceCacheModeNone);
    ASSERT_TRUE(location);

    location->SetCacheMode(ResourceLocation_QBArchive::kCacheModeDiskAsync);
    EXPECT_TRUE(location->IsCaching());
    // One update is not enough for about 900 KiB of noise, which hardly compresses, so the request
    // is still open for the switch to the sync mode.
    Cache().Update();
    EXPECT_TRUE(location->IsCaching());
    location->SetCacheMode(ResourceLocation_QBArchive::kCacheModeDiskSync);  // promotes
    Cache().Update();
    EXPECT_FALSE(location->IsCaching());
    EXPECT_EQ(TempFiles().size(), 0u);
    // One file for the whole archive, not one for each entry.
    EXPECT_EQ(CacheFiles().size(), 1u);

    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
    } entries[] = {{"big.bin", &big}, {"SMALL.TXT", &small}};
    // The second name is in upper case although it was added in lower case: entries are found
    // whatever the case.
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        Ptr<DataStream> stream;
        location->OpenResource(stream, Symbol(entry.name), kResourceOpenRead, 0);
        ASSERT_TRUE(stream);
        EXPECT_EQ(BytesOfStream(stream), *entry.bytes);
    }
    // Stopping returns the archive to its own file; the copy stays for later.
    location->SetCacheMode(kResourceCacheModeNone);
    Cache().Update();
    EXPECT_EQ(CacheFiles().size(), 1u);
}

} // namespace
