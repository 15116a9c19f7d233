/*
 * Checks streams over real files: opening by access and disposition, refusing what is not a
 * regular file, short reads, ranges, truncation, temporary files and flushing. The fixture's tests
 * work on one path named after the running test and go through WriteAt and ReadAt, which wrap a
 * byte vector in a DataStreamOp. The test of file kinds builds its own folder instead and runs
 * each open on another thread under a time limit, because opening a pipe can block.
 */
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "../support/ConsoleCapture.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"
#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

class DataStreamFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps tests that run side by side in separate processes off
        // each other's file.
        mPath = testing::TempDir() + "datastream_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        // A file left by a run that broke off would make the open of a missing file succeed in the
        // first test.
        std::remove(mPath.c_str());
    }
    void TearDown() override { std::remove(mPath.c_str()); }

    std::string mPath;
};

// Returns the stream's own answer, and a short write still counts as success. Pass completed to
// learn how many bytes were taken.
bool WriteAt(DataStream* stream, const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t* completed = nullptr) {
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    op.mOffset = offset;
    const bool ok = stream->Write(op);
    if (completed)
        *completed = op.mCompleted;
    return ok;
}

// The result is cut to the bytes really read, so its length is part of what a test compares. The
// answer goes to ok separately, because a short or empty read also succeeds.
std::vector<uint8_t> ReadAt(DataStream* stream, uint64_t offset, uint32_t size, bool* ok = nullptr) {
    std::vector<uint8_t> out(size);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool answer = stream->Read(op);
    if (ok)
        *ok = answer;
    out.resize(op.mCompleted);
    return out;
}

} // namespace

TEST_F(DataStreamFileTest, OpenDispositionsAndAccess) {
    // These refusals come first, while nothing exists at the path.
    EXPECT_FALSE(DataStreamFile_Win::OpenFile(mPath.c_str(), Win32::kFileAccessRead, Win32::eFileOpenExisting));
    EXPECT_FALSE(DataStreamFile_Win::OpenFile(mPath.c_str(), Win32::kFileAccessRead, 3));
    // Asking for no access is refused even with the disposition that would otherwise create the
    // missing file.
    EXPECT_FALSE(DataStreamFile_Win::OpenFile(mPath.c_str(), 0, Win32::eFileOpenAlways));

    Ptr<DataStream> created = DataStreamFile_Win::OpenFile(
        mPath.c_str(), Win32::kFileAccessRead | Win32::kFileAccessWrite, Win32::eFileCreateAlways);
    ASSERT_TRUE(created);
    EXPECT_EQ(eResourceAddress_File, created->mResourceAddress.mType);
    EXPECT_TRUE(WriteAt(created, SteppedBytes(100), 0));
    created = nullptr;

    Ptr<DataStream> reopened =
        DataStreamFile_Win::OpenFile(mPath.c_str(), Win32::kFileAccessRead, Win32::eFileOpenExisting);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(100u, reopened->GetSize());
    EXPECT_FALSE(WriteAt(reopened, SteppedBytes(4), 0));  // opened for reading only

    // Backslashes separate folders as slashes do.
    std::string backslashed = mPath;
    // Turns every slash, the leading one included, so the whole absolute path depends on the
    // conversion.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const Ptr<DataStream> fromBackslashes =
        DataStreamFile_Win::OpenFile(backslashed.c_str(), Win32::kFileAccessRead, Win32::eFileOpenExisting);
    ASSERT_TRUE(fromBackslashes);
    EXPECT_EQ(100u, fromBackslashes->GetSize());

    // Create-always truncates.
    Ptr<DataStream> truncated =
        DataStreamFile_Win::OpenFile(mPath.c_str(), Win32::kFileAccessWrite, Win32::eFileCreateAlways);
    ASSERT_TRUE(truncated);
    // Asked through the older reading stream, which reported 100 before. The size comes from the
    // file each time and is not one remembered from opening.
    EXPECT_EQ(0u, reopened->GetSize());
}

// A file named like a resource that is a pipe, socket, folder or device is
// refused with a line naming it, and the open does not wait: a pipe's open
// used to wait for a writer for ever. A regular file beside them still opens.
TEST(DataStreamFileKinds, OnlyRegularFilesOpen) {
    TempFolder temp;
    const std::string root = temp.Create("file_kinds");
    ASSERT_FALSE(root.empty());
    // The temporary ofstream is destroyed at the end of the statement, which puts the four bytes
    // on disk before any case opens the file.
    std::ofstream(root + "boat.d3dtx", std::ios::binary) << "hull";
    ASSERT_EQ(::mkfifo((root + "pipe.d3dtx").c_str(), 0644), 0);
    ::mkdir((root + "folder.d3dtx").c_str(), 0755);
    // Binding the socket is what creates its entry in the folder; nothing ever connects to it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = root + "socket.d3dtx";
    // The path must be shorter than the array, not just fit: the zeroed address then supplies the
    // terminating null.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const uint32_t read = Win32::kFileAccessRead;
    const uint32_t write = Win32::kFileAccessWrite;
    // The pipe is tried with several kinds of access because they block differently: opening a
    // pipe only to read or only to write waits for the other end, while on Linux opening it for
    // both does not.
    const struct {
        std::string mPath;
        uint32_t mAccess;
        uint32_t mDisposition;
        bool mbOpens;
    } cases[] = {
        {root + "boat.d3dtx", read, Win32::eFileOpenExisting, true},
        {root + "boat.d3dtx", read | write, Win32::eFileOpenAlways, true},
        {root + "pipe.d3dtx", read, Win32::eFileOpenExisting, false},
        {root + "pipe.d3dtx", write, Win32::eFileOpenExisting, false},
        {root + "pipe.d3dtx", read | write, Win32::eFileOpenAlways, false},
        {root + "pipe.d3dtx", write, Win32::eFileCreateAlways, false},
        {socketPath, read, Win32::eFileOpenExisting, false},
        {socketPath, read | write, Win32::eFileOpenExisting, false},
        {root + "folder.d3dtx", read, Win32::eFileOpenExisting, false},
        {"/dev/null", read, Win32::eFileOpenExisting, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.mPath + " access " + std::to_string(c.mAccess);
        // Made anew for each case, so the text compared below belongs to this open alone.
        ConsoleCapture console;
        // Runs on another thread so that an open that blocks can be noticed; called directly, it
        // would hang the whole test program.
        std::future<Ptr<DataStream>> opening = std::async(std::launch::async, [&c] {
            return DataStreamFile_Win::OpenFile(c.mPath.c_str(), c.mAccess, c.mDisposition);
        });
        if (opening.wait_for(HangGuard()) != std::future_status::ready) {
            // Give the waiting open its other end, so the test can end.
            const int other = ::open(c.mPath.c_str(), O_RDWR | O_NONBLOCK);
            // The open has to finish before the loop goes on, since a future from std::async
            // blocks in its destructor until its task is done.
            opening.wait();
            if (other >= 0)
                ::close(other);
            ADD_FAILURE() << label << ": the open waited";
            continue;
        }
        const Ptr<DataStream> stream = opening.get();
        EXPECT_EQ(bool(stream), c.mbOpens) << label;
        if (c.mbOpens) {
            // Holds for both regular cases: opening with eFileOpenAlways leaves the content of an
            // existing file alone.
            EXPECT_EQ(stream->GetSize(), 4u) << label;
            EXPECT_EQ(console.Text(), "") << label;
        } else {
            // The whole text is compared, so a second line or a missing path fails as well.
            EXPECT_EQ(console.Text(), c.mPath + ": not a regular file (a folder, device, pipe or socket); it is not opened\n")
                << label;
        }
    }
    ::close(listener);
}

TEST_F(DataStreamFileTest, ReadsPastTheEndAreShortAndRangesShareTheHandle) {
    Ptr<DataStream> file = DataStreamFile_Win::OpenFile(
        mPath.c_str(), Win32::kFileAccessRead | Win32::kFileAccessWrite, Win32::eFileCreateAlways);
    ASSERT_TRUE(file);
    const std::vector<uint8_t> bytes = SteppedBytes(64);
    ASSERT_TRUE(WriteAt(file, bytes, 0));

    bool ok = false;
    // 60 + 16 would reach 76 in a file of 64 bytes, so 4 bytes come back and the read still
    // succeeds.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 60, bytes.end()), ReadAt(file, 60, 16, &ok));
    EXPECT_TRUE(ok);
    // An offset far past the end is no error either: nothing is read and the answer is true. The
    // value still fits a signed 64-bit file offset.
    EXPECT_TRUE(ReadAt(file, 1ull << 62, 16, &ok).empty());
    EXPECT_TRUE(ok);

    // The range covers file bytes 16 to 48. The inner one asks for 100 bytes from 8 on and is cut
    // to the 32 - 8 = 24 that are left, file bytes 24 to 48.
    Ptr<DataStream> range = file->GetSubStream(16, 32);
    Ptr<DataStream> inner = range->GetSubStream(8, 100);
    EXPECT_EQ(32u, range->GetSize());
    EXPECT_EQ(24u, inner->GetSize());
    // A start past the end gives an empty stream, not a null pointer.
    EXPECT_EQ(0u, file->GetSubStream(200, 0)->GetSize());
    EXPECT_EQ(static_cast<DataStreamFile_Win*>(file.Get())->GetHandle().Get(),
              static_cast<DataStreamFile_Win*>(inner.Get())->GetHandle().Get());

    file = nullptr;  // the ranges keep the file open
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 48), ReadAt(inner, 0, 100));

    // A write into a range stops at its end.
    uint32_t completed = 0;
    // Offset 20 leaves room for 24 - 20 = 4 of the 40 bytes. The call reports success, so only the
    // completed count shows the cut.
    EXPECT_TRUE(WriteAt(inner, SteppedBytes(40), 20, &completed));
    EXPECT_EQ(4u, completed);
    // A range may not change the length of the file it is part of.
    EXPECT_FALSE(range->Truncate(0));

    DataStreamInfo info;
    inner->GetInfo(info, DataStreamInfo::kFlagKinds);
    EXPECT_EQ(DataStreamInfo::kKindFile, info.mKind);
    // The starts of nested ranges add up: 16 + 8 = 24 from the beginning of the file.
    EXPECT_EQ(24u, info.mDevicePosition);
}

TEST_F(DataStreamFileTest, TruncateUsesTheFullSizeAndTempFilesWork) {
    Ptr<DataStream> file = DataStreamFile_Win::OpenFile(
        mPath.c_str(), Win32::kFileAccessRead | Win32::kFileAccessWrite, Win32::eFileCreateAlways);
    ASSERT_TRUE(file);
    ASSERT_TRUE(WriteAt(file, SteppedBytes(64), 0));
    EXPECT_TRUE(file->Truncate(10));
    EXPECT_EQ(10u, file->GetSize());
    // Beyond 4 GiB: the size is not cut to 32 bits (the file stays sparse).
    EXPECT_TRUE(file->Truncate(0x100000010ull));
    EXPECT_EQ(0x100000010ull, file->GetSize());
    EXPECT_TRUE(file->Truncate(0));
    EXPECT_EQ(0u, file->GetSize());

    Ptr<DataStream> temp = DataStreamFile_Win::CreateTempFile(ResourceAddress::ConstructFromCString("memory:tmp"));
    ASSERT_TRUE(temp);
    const std::vector<uint8_t> bytes = SteppedBytes(5000);
    ASSERT_TRUE(WriteAt(temp, bytes, 0));
    Ptr<DataStream> copy = DataStreamMemory::CreateCopyOf(temp);
    ASSERT_TRUE(copy);
    // Asks for more than the 5000 bytes written, so surplus bytes in the copy would show.
    EXPECT_EQ(bytes, ReadAt(copy, 0, 6000));
}

TEST_F(DataStreamFileTest, FlushReachesTheFileAndOtherKindsHaveNothingToStore) {
    Ptr<DataStream> file = DataStreamFile_Win::OpenFile(
        mPath.c_str(), Win32::kFileAccessRead | Win32::kFileAccessWrite, Win32::eFileCreateAlways);
    ASSERT_TRUE(file);
    ASSERT_TRUE(WriteAt(file, SteppedBytes(300), 0));
    EXPECT_TRUE(file->Flush());
    EXPECT_TRUE(DataStreamMemory::Create(Symbol("flush"))->Flush());
    // An invalid handle must be reported as a failure, unlike a memory stream, which has nothing
    // to store and succeeds.
    EXPECT_FALSE(Win32::FileFlush(Win32::kInvalidFile));
}
