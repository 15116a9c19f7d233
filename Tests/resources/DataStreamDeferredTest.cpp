/*
 * Drives deferred streams, which hold no descriptor between calls, against a real file in a
 * temporary folder. Each test starts from a ten byte Saved.bin and a ResourceDirectory on its
 * folder, gets a stream from CreateDeferred or OpenDeferred, and compares what the stream reports,
 * what the disk holds and how many descriptors this process has open on the file. The tests that
 * run jobs start the JobScheduler themselves and must empty their handles before they shut it
 * down.
 */
#include "LocationTestSupport.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamDeferred.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace {

class DataStreamDeferredTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        mFolder = Folder("deferred");
        // Written before the directory is fetched, so that the directory can list it. The tests
        // ask for it as saved.bin or SAVED.BIN and rely on the lookup ignoring case.
        WriteFile(mFolder + "Saved.bin", "0123456789");
        mDirectory = ResourceDirectory::Get(String(mFolder), false);
        // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use
        // mDirectory unchecked.
        ASSERT_TRUE(mDirectory);
    }
    void TearDown() override {
        // Let go before the base fixture tears down; as a member it would otherwise live on until
        // the fixture is destroyed.
        mDirectory = nullptr;
        TempFolderTest::TearDown();
    }

    // Descriptors of this process open on the file, read from the kernel.
    static int OpenCount(const std::string& path) {
        int count = 0;
        std::error_code error;
        // The kernel's links hold resolved paths, so a temporary folder reached through a symbolic
        // link would not match without this. The weak form also accepts a file that does not
        // exist, as after a deferred create, and the count is then 0.
        const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code linkError;
            // Each entry is a link to what the descriptor is open on. The descriptor that the
            // iteration itself uses is listed too, but leads to the fd folder and so does not
            // count.
            if (std::filesystem::read_symlink(entry.path(), linkError) == target)
                ++count;
        }
        return count;
    }

    // Asks for the size alone. Where a test looks at mKind in the same answer, it expects -1.
    static DataStreamInfo InfoOf(DataStream* stream) {
        DataStreamInfo info;
        stream->GetInfo(info, DataStreamInfo::kFlagSize);
        return info;
    }

    // True only if the stream accepts the call and also reports every byte written, so a short
    // write fails the test. An empty string is a valid write of zero bytes.
    static bool WriteAt(DataStream* stream, uint64_t offset, const std::string& bytes) {
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        op.mOffset = offset;
        return stream->Write(op) && op.mCompleted == bytes.size();
    }

    std::string mFolder;
    Ptr<ResourceDirectory> mDirectory;
};

constexpr uint32_t kReadWrite = kResourceOpenRead | kResourceOpenWrite;

} // namespace

// Follows one pending creation through its first two writes. The first has to drop the ten old
// bytes, leaving "abc" and not "abc3456789"; the second has to keep what the first wrote.
TEST_F(DataStreamDeferredTest, CreationWaitsForTheFirstWriteThenTheFileIsOpened) {
    Ptr<DataStream> stream;
    mDirectory->CreateDeferred(stream, true, String("saved.bin"), kReadWrite);  // the listed file, in another case
    ASSERT_TRUE(stream);
    auto* const deferred = dynamic_cast<DataStreamDeferred*>(stream.Get());
    ASSERT_TRUE(deferred);
    EXPECT_TRUE(deferred->IsCreationPending());
    EXPECT_EQ(mDirectory->GetAddress().CreateChild(Symbol("saved.bin")), stream->GetResourceAddress());

    // Made, nothing touched: the old file and its size stand.
    EXPECT_EQ("0123456789", ReadFile(mFolder + "Saved.bin"));
    EXPECT_EQ(10u, InfoOf(stream.Get()).mSize);

    // The first write creates the file anew, the second opens it.
    ASSERT_TRUE(WriteAt(stream.Get(), 0, "abc"));
    // The pending state must end with the first write. If it did not, the next write would create
    // the file again and lose "abc".
    EXPECT_FALSE(deferred->IsCreationPending());
    EXPECT_EQ("abc", ReadFile(mFolder + "Saved.bin"));
    ASSERT_TRUE(WriteAt(stream.Get(), 3, "de"));
    EXPECT_EQ("abcde", ReadFile(mFolder + "Saved.bin"));
    // The old size of 10 went with the old content: 3 bytes from the first write, then 3 + 2 = 5.
    EXPECT_EQ(5u, InfoOf(stream.Get()).mSize);
    EXPECT_EQ("abcde", ReadStream(stream.Get()));
    // The stream is still alive here, so this shows that the file is closed after each call and
    // not when the stream goes.
    EXPECT_EQ(0, OpenCount(mFolder + "Saved.bin"));

    // A new file: created on first use, size and kind of a new file before.
    mDirectory->CreateDeferred(stream, true, String("fresh.bin"), kResourceOpenWrite);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(Exists(mFolder + "fresh.bin"));
    EXPECT_EQ(0u, InfoOf(stream.Get()).mSize);
    EXPECT_EQ(-1, InfoOf(stream.Get()).mKind);
    ASSERT_TRUE(WriteAt(stream.Get(), 0, "new"));
    EXPECT_EQ("new", ReadFile(mFolder + "fresh.bin"));
}

TEST_F(DataStreamDeferredTest, KnownSizeGrowsWithWritesAndNeverShrinks) {
    Ptr<DataStream> stream;
    mDirectory->OpenDeferred(stream, true, Symbol("saved.bin"), kReadWrite);
    ASSERT_TRUE(stream);
    // The rows run in order on one stream, each on the bytes the rows before left. The expected
    // size is the larger of the old size and offset plus length: 2 + 2 stays under 10, 8 + 4 gives
    // 12, 12 + 1 gives 13.
    const struct {
        uint64_t offset;
        const char* bytes;
        uint64_t size;  // known afterwards
        const char* file;
    } writes[] = {
        {2, "xy", 10, "01xy456789"},       // inside: unchanged
        {8, "ABCD", 12, "01xy4567ABCD"},   // across the end: grows to it
        {12, "!", 13, "01xy4567ABCD!"},    // at the end
        {0, "", 13, "01xy4567ABCD!"},      // nothing written
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.file);
        ASSERT_TRUE(WriteAt(stream.Get(), w.offset, w.bytes));
        EXPECT_EQ(w.size, InfoOf(stream.Get()).mSize);
        EXPECT_EQ(w.file, ReadFile(mFolder + "Saved.bin"));
        EXPECT_EQ(0, OpenCount(mFolder + "Saved.bin"));
    }
    EXPECT_EQ("01xy4567ABCD!", ReadStream(stream.Get()));
    EXPECT_EQ(0, OpenCount(mFolder + "Saved.bin"));
}

// With the file gone, the size found at opening is still reported, while a call that needs the
// file has to say that it failed, by its return value or by the job's result.
TEST_F(DataStreamDeferredTest, InfoNeverTouchesTheDiskAndLostFilesFailCleanly) {
    Ptr<DataStream> stream;
    mDirectory->OpenDeferred(stream, true, Symbol("saved.bin"), kResourceOpenRead);
    ASSERT_TRUE(stream);
    // Has to run before the asynchronous calls below, whose results are fetched through
    // GetJobScheduler.
    ASSERT_TRUE(JobScheduler::Initialize(2));

    // Another program removes the file: the stream still answers what it knew.
    std::filesystem::remove(mFolder + "Saved.bin");
    const DataStreamInfo info = InfoOf(stream.Get());
    EXPECT_EQ(10u, info.mSize);
    EXPECT_EQ(-1, info.mKind);

    char buffer[4] = {};
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mSize = sizeof(buffer);
    EXPECT_FALSE(stream->Read(read));
    EXPECT_EQ(0u, read.mCompleted);
    EXPECT_FALSE(stream->ReadData(read));
    EXPECT_FALSE(stream->WriteData(read));

    DataStreamCopyOp copy;
    copy.mpDestStream = DataStreamMemory::Create(Symbol("copy"));
    copy.mSize = 4;
    EXPECT_FALSE(stream->Copy(copy));

    JobHandle<DataStreamOp> job;
    stream->AsyncRead(job, read);
    // The caller gets a handle even though the file cannot be opened; the failure arrives through
    // Wait.
    ASSERT_FALSE(job.IsEmpty());
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(job, nullptr));
    stream->AsyncWrite(job, read);
    ASSERT_FALSE(job.IsEmpty());
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(job, nullptr));
    // Emptied while the scheduler still exists; left alone, the handle would outlive Shutdown
    // until the end of the test.
    job = JobHandle<DataStreamOp>();
    JobScheduler::Shutdown();
}

TEST_F(DataStreamDeferredTest, CopiesAndJobsGoThroughAFileOpenedForTheCall) {
    Ptr<DataStream> stream;
    mDirectory->OpenDeferred(stream, true, Symbol("SAVED.BIN"), kReadWrite);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(JobScheduler::Initialize(2));

    DataStreamCopyOp copy;
    copy.mpDestStream = DataStreamMemory::Create(Symbol("copy"));
    // Offset 4 plus 6 bytes ends exactly at the file's size of 10, so the copy holds "456789".
    copy.mSrcOffset = 4;
    copy.mSize = 6;
    ASSERT_TRUE(stream->Copy(copy));
    EXPECT_EQ(6u, copy.mCopied);
    EXPECT_EQ("456789", ReadStream(copy.mpDestStream.Get()));
    EXPECT_EQ(0, OpenCount(mFolder + "Saved.bin"));

    char buffer[3] = {};
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mSize = sizeof(buffer);
    read.mOffset = 7;
    JobHandle<DataStreamOp> job;
    stream->AsyncRead(job, read);
    ASSERT_FALSE(job.IsEmpty());
    EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(job, nullptr));
    EXPECT_EQ("789", std::string(buffer, sizeof(buffer)));
    job = JobHandle<DataStreamOp>();
    JobScheduler::Shutdown();
    // Counted after the handle is emptied and the scheduler is down, so nothing a job might still
    // hold can blur the result.
    EXPECT_EQ(0, OpenCount(mFolder + "Saved.bin"));
}

// A deferred open still looks for its file at once and refuses a missing one. A deferred create
// leaves the disk alone, yet refuses at the call what can be judged early: a mode without writing,
// or a name that leads out of the folder. A refusal shows as an empty pointer.
TEST_F(DataStreamDeferredTest, DirectoryHandsOutDeferredOrPlainStreams) {
    const struct {
        const char* what;
        bool deferred;
        bool create;
        const char* name;
        uint32_t mode;
        bool made;
        bool isDeferred;
        bool fileAfter;  // the file exists right after the call
    } cases[] = {
        {"deferred open", true, false, "saved.bin", kResourceOpenRead, true, true, true},
        {"deferred open, missing", true, false, "absent.bin", kResourceOpenRead, false, false, false},
        {"plain open", false, false, "saved.bin", kResourceOpenRead, true, false, true},
        {"plain open, missing", false, false, "absent.bin", kResourceOpenRead, false, false, false},
        {"deferred create", true, true, "made.bin", kResourceOpenWrite, true, true, false},
        {"deferred create, read only", true, true, "made.bin", kResourceOpenRead, false, false, false},
        {"deferred create, leaves the folder", true, true, "../made.bin", kResourceOpenWrite, false, false, false},
        {"plain create", false, true, "made.bin", kResourceOpenWrite, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the rows independent of their order, since the plain create leaves this file
        // behind. Removing a file that is not there is no error.
        std::filesystem::remove(mFolder + "made.bin");
        Ptr<DataStream> stream;
        if (c.create)
            mDirectory->CreateDeferred(stream, c.deferred, String(c.name), c.mode);
        else
            mDirectory->OpenDeferred(stream, c.deferred, Symbol(c.name), c.mode);
        EXPECT_EQ(c.made, bool(stream));
        // A cast of a null pointer gives null, so rows that made no stream count as not deferred.
        EXPECT_EQ(c.isDeferred, dynamic_cast<DataStreamDeferred*>(stream.Get()) != nullptr);
        // The open rows do not deal with made.bin, so their fileAfter value is not compared.
        if (c.create) {
            EXPECT_EQ(c.fileAfter, Exists(mFolder + "made.bin"));
        }
        // The place where "../made.bin" would land if the name were followed.
        EXPECT_FALSE(Exists(mRoot + "made.bin"));
        // Only a plain stream keeps its file open while it lives.
        const std::string file = mFolder + (c.create ? "made.bin" : "Saved.bin");
        EXPECT_EQ(c.made && !c.isDeferred ? 1 : 0, OpenCount(file));
    }
}

// Threads that write at once through a stream still to be created: the file
// is created once, so no thread's bytes are truncated away by another's
// creation, and the known size is the furthest end.
TEST_F(DataStreamDeferredTest, ConcurrentFirstWritesCreateTheFileOnce) {
    // The shares start at 0, 256, 512 and 768 and do not overlap, so the finished file is the same
    // 1024 bytes in whatever order the threads run.
    constexpr int kWriters = 4;
    constexpr int kShare = 256;
    // A race shows up only in some runs, hence the rounds. Each makes a new stream, with its
    // creation pending again, over the file the last round left.
    for (int round = 0; round < 8; ++round) {
        Ptr<DataStream> stream;
        mDirectory->CreateDeferred(stream, true, String("shared.bin"), kReadWrite);
        ASSERT_TRUE(stream);
        std::vector<std::thread> writers;
        // Each thread sets its own element and the array is read only after the joins, so it needs
        // no lock.
        bool written[kWriters] = {};
        // The index is captured by copy because the loop goes on changing it while the threads
        // start.
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                written[w] = WriteAt(stream.Get(), uint64_t(w) * kShare, std::string(kShare, char('a' + w)));
            });
        for (std::thread& writer : writers)
            writer.join();
        std::string expected;
        for (int w = 0; w < kWriters; ++w) {
            EXPECT_TRUE(written[w]) << w;
            expected += std::string(kShare, char('a' + w));
        }
        EXPECT_EQ(expected, ReadFile(mFolder + "shared.bin")) << "round " << round;
        EXPECT_EQ(uint64_t(kWriters) * kShare, InfoOf(stream.Get()).mSize);
    }
}
