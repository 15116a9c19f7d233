// The middleware's files read through the engine's resources: the names it
// is given, the four callbacks over a location held in memory, and many
// middleware threads reading at once.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/SoundFileNameFuzzInputs.h"
#include "SoundFileLocation.h"

#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Byte i of every test file.
uint8_t PatternByte(uint64_t i) {
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 3, while byte
    // 256 is 0x03 ^ 1 = 2. A read that lands a multiple of 256 bytes off therefore still shows up
    // as wrong data.
    return uint8_t((i * 7 + 3) ^ (i >> 8));
}

// Bytes [from, from + count) of every test file.
std::vector<uint8_t> Pattern(uint64_t from, uint64_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint64_t i = 0; i < count; ++i)
        bytes[i] = PatternByte(from + i);
    return bytes;
}

// Calls the file callbacks directly, with no middleware system, against one in-memory location
// that is rebuilt for each test.
class FmodFileBridge : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        // Location 0xabc holds 0x12 with 1000 bytes, 0x14 empty and 0x15 with 40000 bytes. 0x13 is
        // listed apart from them because it opens normally but fails when it is read.
        mpLocation = new SoundTest::SoundFileLocation(
            0xabc, {{0x12, Pattern(0, 1000)}, {0x14, Pattern(0, 0)}, {0x15, Pattern(0, 40000)}}, {0x13});
    }
    void TearDown() override {
        // Gives back the thread contexts the callbacks borrowed. It also runs after a test that
        // has already shut the file system down, so a second call must be harmless.
        ShutdownFileSystem();
        mpLocation = nullptr;
    }

    struct Opened {
        FMOD_RESULT result;
        unsigned int size;
        void* handle;
    };
    static Opened Open(const char* name) {
        // Size and handle start as values no test expects, so a failed open passes only if the
        // callback itself resets them to 0 and null.
        Opened opened{FMOD_OK, 12345, reinterpret_cast<void*>(uintptr_t(1))};
        opened.result = FmodFileCallbacks::Open(name, &opened.size, &opened.handle);
        return opened;
    }

    struct ReadResult {
        FMOD_RESULT result;
        std::vector<uint8_t> bytes;
    };
    static ReadResult Read(void* handle, unsigned int size) {
        // One extra byte behind the requested size acts as a guard: it must still be 0xEE after
        // the read. The count starts at 12345, so for the small sizes used here a callback that
        // never sets it fails the check below.
        std::vector<uint8_t> buffer(size + 1, 0xEE);
        unsigned int count = 12345;
        const FMOD_RESULT result = FmodFileCallbacks::Read(handle, buffer.data(), size, &count);
        EXPECT_LE(count, size);
        EXPECT_EQ(buffer[size], 0xEE) << "wrote past the buffer";
        // Drops the guard byte and whatever was not filled. The minimum keeps a wrong count from
        // growing the buffer.
        buffer.resize(std::min(count, size));
        return {result, buffer};
    }

    Ptr<ResourceConcreteLocation> mpLocation;
};

TEST(SoundFileName, FormatsBothSymbolsInLowerCaseHexadecimal) {
    EXPECT_EQ(std::string(FormatSoundFileName(Symbol::FromCrc(0xabc), Symbol::FromCrc(0x12)).c_str()), "abc/12");
    // A default symbol is written as a single 0, and leading zeros are left out, so neither side
    // is ever empty.
    EXPECT_EQ(std::string(FormatSoundFileName(Symbol(), Symbol::FromCrc(0xFEDCBA9876543210ull)).c_str()),
              "0/fedcba9876543210");
    EXPECT_EQ(std::string(FormatSoundFileName(Symbol::FromCrc(0x1f2e3d4c5b6a7988ull), Symbol::FromCrc(0xabc)).c_str()),
              "1f2e3d4c5b6a7988/abc");
}

TEST(SoundFileName, ParsesOnlyTwoHexadecimalNumbersAroundOneSlash) {
    struct Case {
        const char* text;
        bool parsed;
        uint64_t location;
        uint64_t name;
    };
    // The limit is on digits as well as value: 0012 parses as 0x12, but a 1 padded to 17 digits is
    // refused although it would fit in 64 bits. Signs, spaces, a 0x prefix and a second slash are
    // refused too.
    const Case cases[] = {
        {"abc/12", true, 0xabc, 0x12},
        {"ABC/0012", true, 0xabc, 0x12},
        {"0/0", true, 0, 0},
        {"ffffffffffffffff/fffffffffffffffe", true, ~0ull, ~0ull - 1},
        {"1ffffffffffffffff/1", false, 0, 0},  // more than 64 bits
        {"1/00000000000000001", false, 0, 0},
        {"abc", false, 0, 0},
        {"abc12", false, 0, 0},
        {"/12", false, 0, 0},
        {"abc/", false, 0, 0},
        {"/", false, 0, 0},
        {"", false, 0, 0},
        {"abc/12/3", false, 0, 0},
        {"0xabc/12", false, 0, 0},
        {"abc/-12", false, 0, 0},
        {"+abc/12", false, 0, 0},
        {" abc/12", false, 0, 0},
        {"abc/12 ", false, 0, 0},
        {"abg/12", false, 0, 0},
        {"abc\\12", false, 0, 0},
        {"sounds/music.wav", false, 0, 0},
    };
    for (const Case& c : cases) {
        // 77 and 88 match no expected result, so a parser that returns true without writing its
        // outputs is caught.
        Symbol location = Symbol::FromCrc(77);
        Symbol name = Symbol::FromCrc(88);
        EXPECT_EQ(ParseSoundFileName(c.text, location, name), c.parsed) << '"' << c.text << '"';
        if (c.parsed) {
            EXPECT_EQ(location.GetCRC(), c.location) << c.text;
            EXPECT_EQ(name.GetCRC(), c.name) << c.text;
        }
    }
    Symbol location;
    Symbol name;
    EXPECT_FALSE(ParseSoundFileName(nullptr, location, name));
}

TEST(SoundFileName, SavedFuzzInputsReplay) {
    // With no saved inputs this loop checks nothing; the seeds below are run in either case.
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "sound_file_name"))
        EXPECT_TRUE(SoundFileNameFuzz::CheckInput(input.bytes.data(), input.bytes.size())) << input.name;
    for (const std::vector<uint8_t>& seed : SoundFileNameFuzz::MakeSeeds())
        EXPECT_TRUE(SoundFileNameFuzz::CheckInput(seed.data(), seed.size()));
}

TEST_F(FmodFileBridge, OpensTheNamedResourceOfTheNamedLocation) {
    const Opened opened = Open("abc/12");
    ASSERT_EQ(opened.result, FMOD_OK);
    EXPECT_EQ(opened.size, 1000u);
    const ReadResult first = Read(opened.handle, 300);
    EXPECT_EQ(first.result, FMOD_OK);
    EXPECT_EQ(first.bytes, Pattern(0, 300));
    const ReadResult second = Read(opened.handle, 300);
    EXPECT_EQ(second.bytes, Pattern(300, 300)) << "reads go on where the last ended";
    EXPECT_EQ(FmodFileCallbacks::Close(opened.handle), FMOD_OK);

    // An empty resource is still found: it opens with size 0, and only the first read reports the
    // end of the file.
    const Opened empty = Open(FormatSoundFileName(Symbol::FromCrc(0xabc), Symbol::FromCrc(0x14)).c_str());
    ASSERT_EQ(empty.result, FMOD_OK);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(Read(empty.handle, 1).result, FMOD_ERR_FILE_EOF);
    EXPECT_EQ(FmodFileCallbacks::Close(empty.handle), FMOD_OK);
}

TEST_F(FmodFileBridge, NamesThatFindNothingAreNotFound) {
    // The first name lacks only the resource and the second only the location; the others do not
    // parse. All of them must give the same error.
    for (const char* name : {"abc/99", "abd/12", "abc", "abc/12/", "xyz/12", "", "ABC/12/0"}) {
        const Opened opened = Open(name);
        EXPECT_EQ(opened.result, FMOD_ERR_FILE_NOTFOUND) << '"' << name << '"';
        EXPECT_EQ(opened.handle, nullptr) << name;
        EXPECT_EQ(opened.size, 0u) << name;
    }
    unsigned int size = 5;
    void* handle = nullptr;
    EXPECT_EQ(FmodFileCallbacks::Open(nullptr, &size, &handle), FMOD_ERR_FILE_NOTFOUND);
}

TEST_F(FmodFileBridge, ReadsPastTheEndGiveWhatIsLeftAndEndOfFile) {
    const Opened opened = Open("abc/12");
    ASSERT_EQ(opened.result, FMOD_OK);
    // From 600, a request for 600 bytes finds only 400 left, so the data and the end-of-file
    // result come back from the same call.
    ASSERT_EQ(FmodFileCallbacks::Seek(opened.handle, 600), FMOD_OK);
    const ReadResult tail = Read(opened.handle, 600);
    EXPECT_EQ(tail.result, FMOD_ERR_FILE_EOF);
    EXPECT_EQ(tail.bytes, Pattern(600, 400));
    // The position moved by the whole request, past the end.
    const ReadResult after = Read(opened.handle, 10);
    EXPECT_EQ(after.result, FMOD_ERR_FILE_EOF);
    EXPECT_TRUE(after.bytes.empty());
    // A seek brings it back.
    ASSERT_EQ(FmodFileCallbacks::Seek(opened.handle, 990), FMOD_OK);
    EXPECT_EQ(Read(opened.handle, 10).bytes, Pattern(990, 10));
    EXPECT_EQ(FmodFileCallbacks::Close(opened.handle), FMOD_OK);
}

TEST_F(FmodFileBridge, FailedReadsAreBadFiles) {
    const Opened broken = Open("abc/13");
    ASSERT_EQ(broken.result, FMOD_OK);
    // A failing resource must report a bad file, not end of file, or a caller would take the
    // failure for a normal short read.
    const ReadResult read = Read(broken.handle, 100);
    EXPECT_EQ(read.result, FMOD_ERR_FILE_BAD);
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(FmodFileCallbacks::Close(broken.handle), FMOD_OK);

    // A null handle is an error to read but is accepted by close.
    EXPECT_EQ(Read(nullptr, 100).result, FMOD_ERR_FILE_BAD);
    EXPECT_EQ(FmodFileCallbacks::Close(nullptr), FMOD_OK);
}

TEST_F(FmodFileBridge, ThreadsWithoutContextsBorrowOneUntilShutdown) {
    const int freeBefore = Thread::CountFreeExternalContexts();
    constexpr int kThreads = 4;
    constexpr unsigned int kChunk = 997;  // not a divisor of the size: the last read is short
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run.
        threads.emplace_back([&failures, t] {
            if (Thread::GetCurrentContext() != nullptr)
                ++failures;
            const Opened opened = Open("abc/15");
            if (opened.result != FMOD_OK || opened.size != 40000) {
                ++failures;
                return;
            }
            std::vector<uint8_t> bytes;
            // Each thread starts 10 bytes further on, so positions shared between handles would
            // give bytes that differ from the expected pattern.
            FmodFileCallbacks::Seek(opened.handle, unsigned(t) * 10);
            for (;;) {
                const ReadResult read = Read(opened.handle, kChunk);
                // Append before testing the result, since the last read brings data along with end
                // of file: for thread 0, 40 full chunks make 39880 bytes and the 41st read returns
                // the remaining 120.
                bytes.insert(bytes.end(), read.bytes.begin(), read.bytes.end());
                if (read.result != FMOD_OK)
                    break;
            }
            if (bytes != Pattern(uint64_t(t) * 10, 40000 - uint64_t(t) * 10))
                ++failures;
            // The context borrowed during the callbacks stays attached to the thread between
            // calls.
            if (Thread::GetCurrentContext() == nullptr)
                ++failures;
            FmodFileCallbacks::Close(opened.handle);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The threads have ended by now, yet their four contexts are still taken; only the shutdown
    // below returns them.
    EXPECT_EQ(Thread::CountFreeExternalContexts(), freeBefore - kThreads) << "one context per thread";
    ShutdownFileSystem();
    EXPECT_EQ(Thread::CountFreeExternalContexts(), freeBefore) << "every borrowed context is given back";
}

} // namespace
