/*
 * Drives the platform layer's key store, user folders, thread pinning, locale, machine and
 * instance lock calls against the real file system, environment and scheduler. Key store tests
 * share a fixture that gives each test a folder of its own; the others build what they need in
 * place, often steering the code through environment variables. Where an answer has to come from a
 * second process, the test forks, lets the child judge and reads the verdict from its exit status.
 * Hooks and recorded state that outlive a call are reset before the test ends.
 */
#include "../fuzz/KeyStoreFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/Shell.h"
#include "Platform/win32/System.h"
#include "Platform/win32/UserFolders.h"
#include "Platform/win32/Win32.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class KeyStoreTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(mFolder.Create("KeyStore").empty()); }

    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    TempFolder mFolder;
};

TEST_F(KeyStoreTest, ValuesSurviveAReopenAndReplaceEarlierOnes) {
    {
        // The block ends this store before the next one opens, so the values read below cannot
        // come from what this object holds in memory.
        Win32::KeyStore store(mFolder.Path());
        EXPECT_TRUE(store.Set("Game.x86_64", "SaveGameFolderName", "Story"));
        // Newline, tab and backslash in one value: the file separates entries by line and fields
        // by tab, so these must be encoded on the way out and restored on the way in.
        EXPECT_TRUE(store.Set("Launcher", "Line", "first\nsecond\ttab\\slash"));
        EXPECT_TRUE(store.Set("Launcher", "Empty", ""));
        EXPECT_TRUE(store.Set("Game.x86_64", "SaveGameFolderName", "Chapter Two"));
        EXPECT_TRUE(store.Set("Other", "Text", "caf\xC3\xA9 = \xE2\x82\xAC"));
    }
    const Win32::KeyStore reopened(mFolder.Path());
    EXPECT_EQ(reopened.Get("Game.x86_64", "SaveGameFolderName"), "Chapter Two");
    EXPECT_EQ(reopened.Get("Launcher", "Line"), "first\nsecond\ttab\\slash");
    EXPECT_EQ(reopened.Get("Launcher", "Empty"), "");
    EXPECT_EQ(reopened.Get("Other", "Text"), "caf\xC3\xA9 = \xE2\x82\xAC");
    // Sections and keys are distinct names: no crossing between them.
    EXPECT_EQ(reopened.Get("Launcher", "SaveGameFolderName"), std::nullopt);
    EXPECT_EQ(reopened.Get("launcher", "Line"), std::nullopt);
    // No temporary file is left beside the store.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mFolder.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(KeyStoreTest, RefusesBadNamesAndLongValuesWithoutWriting) {
    Win32::KeyStore store(mFolder.Path());
    ASSERT_TRUE(store.Set("Kept", "Key", "old"));
    // The limit counts UTF-16 units, not bytes: a text of 258 + 3 = 261 UTF-8 bytes is accepted
    // below, while one of 258 + 4 = 262 bytes is refused for its 260 units.
    const std::string limit(Win32::KeyStore::kMaxValueLength, 'x');
    // 258 characters and one that takes two UTF-16 units: 260 units.
    const std::string pairOver = std::string(Win32::KeyStore::kMaxValueLength - 1, 'x') + "\xF0\x9F\x98\x80";
    // 259 characters, one of them three bytes long in UTF-8: 259 units.
    const std::string wideLimit = std::string(Win32::KeyStore::kMaxValueLength - 1, 'x') + "\xE2\x82\xAC";
    struct Case {
        const char* mWhat;
        std::string mSection;
        std::string mKey;
        std::string mValue;
        bool mAccepted;
    };
    const std::vector<Case> cases = {
        {"259 characters", "Kept", "Key", limit, true},
        {"259 characters in more bytes", "Kept", "Key", wideLimit, true},
        {"260 characters", "Kept", "Key", limit + "x", false},
        {"260 UTF-16 units", "Kept", "Key", pairOver, false},
        {"empty section", "", "Key", "v", false},
        {"empty key", "Kept", "", "v", false},
        {"slash in section", "a/b", "Key", "v", false},
        {"backslash in section", "a\\b", "Key", "v", false},
        {"dots in section", "..", "Key", "v", false},
        {"dots inside section", "a..b", "Key", "v", false},
        {"tab in section", "a\tb", "Key", "v", false},
        {"newline in key", "Kept", "a\nb", "v", false},
        {"tab in key", "Kept", "a\tb", "v", false},
        {"slash in key", "Kept", "a/b", "v", true},
    };
    for (const Case& c : cases) {
        // The cases run on one store and build on each other, so the value before the call is what
        // a refusal must leave behind. For the first key it is "old" only until the first case is
        // accepted.
        const std::optional<std::string> before = store.Get(c.mSection, c.mKey);
        EXPECT_EQ(store.Set(c.mSection, c.mKey, c.mValue), c.mAccepted) << c.mWhat;
        EXPECT_EQ(store.Get(c.mSection, c.mKey), c.mAccepted ? std::optional(c.mValue) : before) << c.mWhat;
    }
    EXPECT_EQ(store.Get("Kept", "Key"), wideLimit);
    EXPECT_EQ(Win32::KeyStore::GetMachineValue("SOFTWARE", "MachineGuid"), std::nullopt);
}

TEST_F(KeyStoreTest, AFailedWriteLeavesTheOldFileWhole) {
    Win32::KeyStore store(mFolder.Path());
    ASSERT_TRUE(store.Set("Section", "Key", "old"));
    // A folder where the temporary file would go makes the write fail.
    const std::string blocker = store.GetFilePath() + "." + std::to_string(::getpid()) + ".tmp";
    // The blocker's name repeats the store's own temporary name, the file path plus this process's
    // id and ".tmp"; if the two names differed, the write would succeed and the checks below would
    // fail.
    ASSERT_TRUE(std::filesystem::create_directory(blocker));
    EXPECT_FALSE(store.Set("Section", "Key", "new"));
    EXPECT_EQ(store.Get("Section", "Key"), "old");
}

// The key store fuzzer's seeds and saved inputs, replayed through its own code.
TEST_F(KeyStoreTest, SeedsAndSavedFuzzInputsReadConsistently) {
    TempFolder seedFolder;
    ASSERT_FALSE(seedFolder.Create("KeyStoreSeeds").empty());
    const std::vector<KeyStoreFuzz::Bytes> seeds = KeyStoreFuzz::MakeSeeds(seedFolder.Path());
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(Win32::KeyStore::ParseFile(std::string(seeds.back().begin(), seeds.back().end())).size(), 6u);
    for (const KeyStoreFuzz::Bytes& seed : seeds)
        EXPECT_TRUE(KeyStoreFuzz::ReadKeyStoreInput(mFolder.Path(), seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "keystore");
    // Without this check a wrong folder would give an empty list, and the loop below would pass
    // having replayed nothing.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(KeyStoreFuzz::ReadKeyStoreInput(mFolder.Path(), input.bytes.data(), input.bytes.size()))
            << input.name;
}

TEST_F(KeyStoreTest, LinesItCannotParseAreKeptThroughAWrite) {
    Win32::KeyStore store(mFolder.Path());
    // What a write makes of the input: lines without three tab-separated fields move behind the
    // entries in their old order, the blank line is dropped, and the last line gains the newline
    // it lacked.
    const std::string unparsed = "# written by hand\nno fields at all\nonly\tone tab\n";
    WriteText(store.GetFilePath(), "# written by hand\nKept\tKey\told\nno fields at all\n\nonly\tone tab");
    ASSERT_TRUE(store.Set("Kept", "New", "value"));
    EXPECT_EQ(ReadText(store.GetFilePath()), "Kept\tKey\told\nKept\tNew\tvalue\n" + unparsed);
    // A second write starts from the reordered file; the same text at its end shows that repeated
    // writes neither lose nor double the kept lines.
    ASSERT_TRUE(store.Set("Kept", "Key", "new"));
    EXPECT_EQ(ReadText(store.GetFilePath()), "Kept\tKey\tnew\nKept\tNew\tvalue\n" + unparsed);
}

// A missing file is an empty store; one that exists and cannot be read is
// left alone, whatever is asked of the store.
TEST_F(KeyStoreTest, AStoreThatCannotBeReadIsNeverWrittenOver) {
    const std::string stored = "Section\tKey\told\n";
    const struct {
        const char* mWhat;
        bool mbFile;          // the store file exists with `stored` in it
        bool mbFolder;        // a folder stands where the file would be
        // 2 where the Get and the Set below are each to meet a failed read.
        uint32_t mFailedReads;
        bool mbReadable;
    } cases[] = {
        {"missing", false, false, 0, true},
        {"readable", true, false, 0, true},
        {"a read that fails", true, false, 2, false},
        {"a folder in its place", false, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        TempFolder folder;
        Win32::KeyStore store(folder.Create("KeyStoreCase"));
        if (c.mbFile)
            WriteText(store.GetFilePath(), stored);
        if (c.mbFolder) {
            ASSERT_TRUE(std::filesystem::create_directory(store.GetFilePath()));
        }
        Win32::KeyStore::InjectReadFailures(c.mFailedReads);
        // Only a readable file with content gives "old"; the missing file counts as readable
        // because it is an empty store, so it gives nullopt yet accepts the Set.
        const std::optional<std::string> expected =
            c.mbReadable && c.mbFile ? std::optional<std::string>("old") : std::nullopt;
        EXPECT_EQ(store.Get("Section", "Key"), expected);
        EXPECT_EQ(store.Set("Section", "Other", "new"), c.mbReadable);
        // The injection is static and not tied to one store object, so it is cleared before the
        // next case or test opens a store.
        Win32::KeyStore::InjectReadFailures(0);
        if (c.mbFolder)
            EXPECT_TRUE(std::filesystem::is_directory(store.GetFilePath()));
        else if (!c.mbReadable)
            EXPECT_EQ(ReadText(store.GetFilePath()), stored);
        else
            EXPECT_EQ(store.Get("Section", "Other"), "new");
    }
}

TEST_F(KeyStoreTest, UserStoreFollowsTheDataFolder) {
    ScopedEnvironment environment;
    environment.Set("XDG_DATA_HOME", mFolder.Path());
    ASSERT_TRUE(Win32::KeyStore::User().Set("Launcher", "Key", "value"));
    EXPECT_TRUE(std::filesystem::exists(mFolder.Path() + "Quobrine Games/keystore.txt"));
    EXPECT_EQ(Win32::KeyStore::User().Get("Launcher", "Key"), "value");
}

// The documents folder is named, never made: the variable when it is an
// absolute path, else "Documents" in the home folder.
TEST(UserFoldersTest, DocumentsFolderFollowsItsVariableElseTheHome) {
    // Each expected path ends in exactly one slash, whether or not the input had one. A relative
    // value ("docs") and an empty one fall back to the home folder just as an unset one does.
    const struct {
        const char* mVariable;
        const char* mHome;
        const char* mExpected;
    } cases[] = {
        {"/srv/docs/", "/home/player", "/srv/docs/"},
        {"/srv/docs", "/home/player", "/srv/docs/"},
        {"docs", "/home/player", "/home/player/Documents/"},
        {"", "/home/player/", "/home/player/Documents/"},
        {nullptr, "/home/player", "/home/player/Documents/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mVariable ? c.mVariable : "(unset)");
        ScopedEnvironment environment;
        environment.Set("XDG_DOCUMENTS_DIR", c.mVariable);
        environment.Set("HOME", c.mHome);
        EXPECT_EQ(Win32::GetUserDocumentsFolder(), c.mExpected);
        EXPECT_FALSE(std::filesystem::exists(c.mExpected));
    }
}

// Runs as the body of the new thread: pid 0 means the calling thread, so the mask recorded is that
// thread's own. The caller owns the set and must keep it alive until the thread has been waited
// for.
uint32_t RecordAffinity(void* out) {
    sched_getaffinity(0, sizeof(cpu_set_t), static_cast<cpu_set_t*>(out));
    return 0;
}

// The thread is pinned to the mask's processors and can be given its old
// mask back; an empty mask changes nothing. Only the calling thread is
// pinned: a thread it makes meanwhile starts on all of the process's
// processors, as on Windows.
TEST(ThreadAffinityTest, PinsTheCallingThreadAndAnswersTheOldMask) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    // Mask 1 is bit 0, the first processor; pinning to it can only work where the process may use
    // that processor.
    if (!CPU_ISSET(0, &before))
        GTEST_SKIP() << "the first processor is not ours";
    const uint64_t old = Win32::SetCurrentThreadAffinityMask(1);
    ASSERT_NE(old, 0u);
    cpu_set_t pinned;
    ASSERT_EQ(sched_getaffinity(0, sizeof(pinned), &pinned), 0);
    EXPECT_EQ(CPU_COUNT(&pinned), 1);
    EXPECT_TRUE(CPU_ISSET(0, &pinned));
    cpu_set_t made;
    CPU_ZERO(&made);
    // Created while the pin is in force: Linux threads inherit their creator's mask, so without
    // extra work in CreateThread this one would record a single processor.
    const Win32::HANDLE thread = Win32::CreateThread(0, &RecordAffinity, &made, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    Win32::WaitForSingleObject(thread, Win32::INFINITE);
    Win32::CloseHandle(thread);
    EXPECT_TRUE(CPU_EQUAL(&before, &made));
    // The empty mask is refused with 0 and the pin stays; the next call proves it, since the mask
    // it answers is still 1.
    EXPECT_EQ(Win32::SetCurrentThreadAffinityMask(0), 0u);
    EXPECT_EQ(Win32::SetCurrentThreadAffinityMask(old), 1u);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// What the calling thread may run on, its pin included.
TEST(ThreadAffinityTest, UsableProcessorsFollowThePin) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(Win32::UsableProcessorCount(), CPU_COUNT(&before));
    int first = 0;
    // The mask has 64 bits, so the search ends at 64. If the process may run on processors 2 and
    // 3, first becomes 2 and the mask below is 1 << 2 = 4.
    while (first < 64 && !CPU_ISSET(first, &before))
        ++first;
    if (first == 64)
        GTEST_SKIP() << "no processor below 64 is ours";
    const uint64_t old = Win32::SetCurrentThreadAffinityMask(uint64_t(1) << first);
    ASSERT_NE(old, 0u);
    EXPECT_EQ(Win32::UsableProcessorCount(), 1);
    Win32::SetCurrentThreadAffinityMask(old);
    EXPECT_EQ(Win32::UsableProcessorCount(), CPU_COUNT(&before));
}

TEST(ShellTest, OpensOnlyWebAddresses) {
    std::vector<std::string> opened;
    // The lambda captures nothing and reaches the list through the user pointer, so the list must
    // outlive the hook, which is removed at the end of the test.
    Win32::SetURLOpenHook(
        [](const std::string& url, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(url);
            return true;
        },
        &opened);
    // The scheme is matched without regard to case and needs something after "://". A space, tab
    // or newline refuses the address, and a space does so at its start as well as inside.
    const struct {
        const char* mUrl;
        bool mOpened;
    } cases[] = {
        {"http://example.com/", true},
        {"https://example.com/a?b=c#d", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"hTtP://example.com", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {"https://example.com/\t", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(Win32::OpenURL(c.mUrl), c.mOpened) << c.mUrl;
        // A refused address must not reach the hook either, so the number of calls is checked as
        // well as the result.
        EXPECT_EQ(opened.size(), c.mOpened ? 1u : 0u) << c.mUrl;
        if (c.mOpened && !opened.empty()) {
            EXPECT_EQ(opened[0], c.mUrl);
        }
    }
    Win32::SetURLOpenHook(nullptr, nullptr);
}

TEST(SystemTest, LanguageAndRegionComeFromTheFirstSetLocaleVariable) {
    // The variables are tried in the order LC_ALL, LC_MESSAGES, LANG, and an empty one counts as
    // unset. The language ends at the first "_", "." or "@"; the region is what follows a "_" that
    // comes before any "." or "@". So "de_AT@euro" gives "de" and a region, while in "ru@latin_RU"
    // the "_" belongs to the modifier and gives none.
    const struct {
        const char* mAll;
        const char* mMessages;
        const char* mLang;
        const char* mLanguage;
        int32_t mRegion;
    } cases[] = {
        {"fr_CA.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "fr", 124},
        {nullptr, "de_AT@euro", "en_US.UTF-8", "de", 40},
        {"", "", "pt_BR.UTF-8", "pt", 76},
        {nullptr, nullptr, "ja_JP", "ja", 392},
        {nullptr, nullptr, "C.UTF-8", "C", -1},
        {nullptr, nullptr, "nl.UTF-8", "nl", -1},
        {nullptr, nullptr, "es_XX", "es", -1},
        {nullptr, nullptr, "ru@latin_RU", "ru", -1},
        {nullptr, nullptr, nullptr, "", -1},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        environment.Set("LC_ALL", c.mAll);
        environment.Set("LC_MESSAGES", c.mMessages);
        environment.Set("LANG", c.mLang);
        EXPECT_EQ(Win32::SystemLanguageName(), c.mLanguage) << (c.mLang ? c.mLang : "(none)");
        EXPECT_EQ(Win32::GeoRegionId(), c.mRegion) << (c.mLang ? c.mLang : "(none)");
    }
}

TEST(SystemTest, MachineIdSourcesAreStableAndInOrder) {
    const Win32::MachineIdSources first = Win32::GetMachineIdSources();
    const Win32::MachineIdSources second = Win32::GetMachineIdSources();
    EXPECT_EQ(first.mBoardSerial, second.mBoardSerial);
    EXPECT_EQ(first.mBiosSerial, second.mBiosSerial);
    EXPECT_EQ(first.mMachineGuid, second.mMachineGuid);
    EXPECT_FALSE(first.mVolumeSerial.has_value());
    // An even length is the rule under test; an empty serial also passes, since 0 % 2 is 0.
    EXPECT_EQ(first.mBoardSerial.size() % 2, 0u);
    std::ifstream file("/etc/machine-id");
    std::string line;
    if (std::getline(file, line) && !line.empty()) {
        EXPECT_EQ(first.mMachineGuid, line);
    }
    EXPECT_EQ(first.mMachineGuid.find_first_of(" \n\r\t"), std::string::npos);
}

TEST(SystemTest, Utf16BytesOfUtf8Text) {
    // Units are written low byte first: U+20AC gives AC 20. U+1F600 needs the surrogate pair D83D
    // DE00, so 3D D8 00 DE. Each byte of an invalid or cut-off sequence here becomes its own
    // U+FFFD, written FD FF: two bytes of a three-byte character give two of them.
    const struct {
        std::string mText;
        std::string mBytes;
    } cases[] = {
        {"Ab", std::string("A\0b\0", 4)},
        {"\xC3\xA9", std::string("\xE9\0", 2)},
        {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},
        {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},
        {"\xFF", std::string("\xFD\xFF", 2)},
        {"\xC0\x80", std::string("\xFD\xFF\xFD\xFF", 4)},
        {"\xE2\x82", std::string("\xFD\xFF\xFD\xFF", 4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Win32::Utf8ToUtf16Le(c.mText), c.mBytes);
}

TEST(SystemTest, SecondInstanceInAChildProcessFindsTheLock) {
    TempFolder runtime;
    ASSERT_FALSE(runtime.Create("Instance").empty());
    ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", runtime.Path());
    const std::string name = "Game" + std::to_string(::getpid());
    ASSERT_EQ(Win32::SingleInstance(name), Win32::InstanceLock::eAcquired);
    // The lock is refused even to the process that holds it, so a caller must take it once.
    EXPECT_EQ(Win32::SingleInstance(name), Win32::InstanceLock::eExists);
    // The refused child finds the lock file and the holder's process id.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by exit status alone: a failed EXPECT in it would not reach the parent's
    // results. _exit leaves without running the exit handlers or flushing the output buffers
    // copied from the parent.
    if (child == 0) {
        Win32::InstanceLockInfo lock;
        const bool bRefused = Win32::SingleInstance(name, &lock) == Win32::InstanceLock::eExists;
        ::_exit(bRefused && lock.mPath == runtime.Path() + name + ".instance" && lock.mHolder == uint32_t(::getppid()) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\nb"})
        EXPECT_EQ(Win32::SingleInstance(bad), Win32::InstanceLock::eFailed) << bad;
}

// A holder's note left by a process that has ended names nobody when another
// program holds the lock without writing one.
TEST(SystemTest, AStaleHolderNoteNamesNobody) {
    TempFolder runtime;
    ASSERT_FALSE(runtime.Create("StaleInstance").empty());
    ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", runtime.Path());
    const std::string name = "Game" + std::to_string(::getpid());
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    int status = -1;
    // Until it is waited for, an ended child keeps its process id as a zombie and could still look
    // alive; after this the id is free.
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    const std::string path = runtime.Path() + name + ".instance";
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const std::string note = std::to_string(ended) + "\n";
    ASSERT_EQ(::write(file, note.data(), note.size()), ssize_t(note.size()));
    // The lock belongs to this open file description, so an attempt through a separate open of the
    // path is refused, even in a child that inherits the descriptor.
    ASSERT_EQ(::flock(file, LOCK_EX | LOCK_NB), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Win32::InstanceLockInfo lock;
        // The lock is held, so the answer is eExists, but the ended process must not be reported:
        // the holder is 0.
        const bool bRefused = Win32::SingleInstance(name, &lock) == Win32::InstanceLock::eExists;
        ::_exit(bRefused && lock.mHolder == 0 ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(file);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The lock stays in the user's own folders: a runtime folder only when no
// one else may write in it, else the data folder; never the shared /tmp.
TEST(SystemTest, TheInstanceLockLivesInTheUsersOwnFolder) {
    TempFolder temp;
    const std::string root = temp.Create("InstanceHome");
    ASSERT_FALSE(root.empty());
    const std::string runtime = root + "runtime/";
    const std::string readable = root + "readable/";
    const std::string shared = root + "shared/";
    const std::string data = root + "data/";
    for (const std::string& folder : {runtime, readable, shared, data})
        ASSERT_TRUE(std::filesystem::create_directory(folder));
    using Perms = std::filesystem::perms;
    // Set explicitly because the modes create_directory gives depend on the umask. The first
    // folder is open to its owner alone, the second can be read and entered by others, the third
    // can be written by everyone.
    std::filesystem::permissions(runtime, Perms::owner_all);
    std::filesystem::permissions(readable, Perms::owner_all | Perms::group_read | Perms::group_exec |
                                               Perms::others_read | Perms::others_exec);
    std::filesystem::permissions(shared, Perms::all);
    const struct {
        const char* mWhat;
        const char* mRuntime;   // null: unset
        std::string mFolder;    // where the lock file goes
    } cases[] = {
        {"a private runtime folder", runtime.c_str(), runtime},
        {"a runtime folder others may only read", readable.c_str(), readable},
        {"no runtime folder", nullptr, data + "Quobrine Games/"},
        {"a runtime folder others may write in", shared.c_str(), data + "Quobrine Games/"},
        {"a relative runtime folder", "run", data + "Quobrine Games/"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ScopedEnvironment environment;
        environment.Set("XDG_RUNTIME_DIR", c.mRuntime);
        environment.Set("XDG_DATA_HOME", data);
        // A fresh name for each case, such as Lock1234_0 then Lock1234_1: this process may still
        // hold the earlier locks, and a repeated name could be answered with eExists.
        const std::string name = "Lock" + std::to_string(::getpid()) + "_" + std::to_string(index++);
        Win32::InstanceLockInfo lock;
        EXPECT_EQ(Win32::SingleInstance(name, &lock), Win32::InstanceLock::eAcquired) << lock.mProblem;
        EXPECT_EQ(lock.mPath, c.mFolder + name + ".instance");
        EXPECT_TRUE(std::filesystem::exists(c.mFolder + name + ".instance"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/" + name + ".instance"));
    }
}

TEST(SystemTest, ALockThatCannotBeTakenSaysWhy) {
    TempFolder runtime;
    ASSERT_FALSE(runtime.Create("InstanceBlocked").empty());
    ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", runtime.Path());
    const std::string name = "Blocked" + std::to_string(::getpid());
    // A folder where the lock file belongs: no other instance, and no lock.
    ASSERT_TRUE(std::filesystem::create_directory(runtime.Path() + name + ".instance"));
    Win32::InstanceLockInfo lock;
    EXPECT_EQ(Win32::SingleInstance(name, &lock), Win32::InstanceLock::eFailed);
    // The message carries the full path of the lock file followed by a colon; for a refused name,
    // the last check wants the name in quotes instead.
    EXPECT_NE(lock.mProblem.find(runtime.Path() + name + ".instance: "), std::string::npos) << lock.mProblem;
    EXPECT_EQ(Win32::SingleInstance("a/b", &lock), Win32::InstanceLock::eFailed);
    EXPECT_NE(lock.mProblem.find("\"a/b\""), std::string::npos) << lock.mProblem;
}

TEST(SystemTest, MessageBoxesAreRecorded) {
    // The record is shared across calls, so it is emptied first to make the count of 2 exact, and
    // again at the end for the tests that follow.
    Win32::ClearMessageBoxes();
    Win32::MessageBox("first", "Error");
    Win32::MessageBox("second", "Quobrine Games");
    EXPECT_EQ(Win32::GetMessageBoxCount(), 2u);
    EXPECT_EQ(Win32::GetLastMessageBox().mText, "second");
    EXPECT_EQ(Win32::GetLastMessageBox().mCaption, "Quobrine Games");
    Win32::ClearMessageBoxes();
}

TEST(SystemTest, MachineFacts) {
    EXPECT_GE(Win32::ProcessorCount(), 1);
    EXPECT_FALSE(Win32::IsDebuggerAttached());
    EXPECT_FALSE(Win32::ComputerName().empty());
    const std::string os = Win32::OSDescription();
    EXPECT_NE(os.find(", 64-bit"), std::string::npos) << os;
    const std::string module = Win32::ModulePath();
    ASSERT_FALSE(module.empty());
    // Ties the test to the name of its executable; renaming the binary breaks it.
    EXPECT_EQ(Win32::PathFileName(module), "platform_tests");
    EXPECT_TRUE(Win32::GPUDescription().empty());
}

} // namespace
