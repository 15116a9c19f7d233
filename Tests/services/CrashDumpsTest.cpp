// Crash dumps: pruning of the engine's dump folder, the full-dump switch,
// and a real crash in a child process that leaves one report behind.

#include "GameEngine/services/CrashDumps.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Sanitizers.h"
#include "GameEngine/services/EngineProcess.h"
#include "Platform/win32/Win32.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if ENGINE_ADDRESS_SANITIZER
// The sanitizer gives each thread a signal stack of its own; without that,
// only the stacks the engine's thread layer makes are there to be tested.
extern "C" const char* __asan_default_options() { return "use_sigaltstack=0"; }
#endif

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : mName(name) {
        // Copied before Set runs, because setenv may overwrite the storage getenv points into. A
        // variable that was not set leaves mOld empty, and the destructor then unsets it again;
        // one set to empty text gets its empty text back.
        if (const char* const old = std::getenv(name))
            mOld = old;
        Set(value);
    }
    ~ScopedVariable() { Set(mOld ? mOld->c_str() : nullptr); }

private:
    // A null value removes the variable, which is a different state from setting it to empty text.
    void Set(const char* value) {
        if (value)
            ::setenv(mName, value, 1);
        else
            ::unsetenv(mName);
    }
    // Only the pointer is kept, so the name must outlive this object.
    const char* mName;
    std::optional<std::string> mOld;
};

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting lets callers compare whole lists.
    // Directories and links are listed along with plain files.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // caller changes the file's time or prunes the folder.
    std::ofstream(path) << text;
}

// A file that can't be opened gives empty text rather than an error, so a missing file shows up as
// a failed comparison in the caller.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Dumps made one after another, each one later by creation and by
// modification time; file systems stamp creation with a coarse clock.
std::vector<std::string> MakeDumps(const fs::path& folder, int count) {
    std::vector<std::string> names;
    // Starting an hour back keeps the modification times, which are one minute apart, in the past
    // for the small counts used here.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
        // With count 5 the oldest dump is crash5.dmp and the newest crash1.dmp, so pruning by name
        // would delete the wrong ones.
        const std::string name = "crash" + std::to_string(count - i) + ".dmp"; // names run against age
        WriteFile(folder / name, "dump");
        fs::last_write_time(folder / name, start + std::chrono::minutes(i));
        names.push_back(name);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // The names come back oldest first; the pruning test relies on this to know which ones should
    // be gone.
    return names;
}

// Runs from an empty folder up to two dumps too many. The other entries are decoys: text files, a
// directory and a link, the last two with the .dmp ending. They must survive and must not take up
// one of the three places.
TEST(CrashDumps, PruningKeepsTheThreeNewestDumpsAndNothingElseIsTouched) {
    for (const int count : {0, 2, 3, 4, 5}) {
        SCOPED_TRACE(count);
        TempFolder temp;
        const fs::path root = temp.Create("crash_prune");
        const fs::path folder = root / "dumps";
        const fs::path outside = root / "elsewhere";
        fs::create_directories(folder / "old.dmp"); // a directory, older than every dump
        fs::create_directories(outside);
        WriteFile(outside / "outside.dmp", "not ours");
        // The link's target is older than every dump, so following the link would make it the
        // first candidate for deletion.
        fs::last_write_time(outside / "outside.dmp", fs::file_time_type::clock::now() - std::chrono::hours(48));
        fs::create_symlink(outside / "outside.dmp", folder / "link.dmp");
        WriteFile(folder / "notes.txt", "user");
        WriteFile(folder / "report.dmp.txt", "user");
        // Gives the decoys an earlier creation time than the first dump, even on a coarse clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const std::vector<std::string> dumps = MakeDumps(folder, count);

        CrashDumps::PruneOldDumps(folder.string());

        std::vector<std::string> expected = {"link.dmp", "notes.txt", "old.dmp", "report.dmp.txt"};
        // With 5 dumps the 2 oldest go, crash5 and crash4; with 3 or fewer nothing does. The check
        // avoids the wrap-around of an unsigned subtraction below zero.
        const size_t deleted = dumps.size() > 3 ? dumps.size() - 3 : 0;
        expected.insert(expected.end(), dumps.begin() + static_cast<std::ptrdiff_t>(deleted), dumps.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder), expected);
        EXPECT_EQ(ReadFile(outside / "outside.dmp"), "not ours");
    }
}

TEST(CrashDumps, TheDumpFolderLiesBesideTheGamesInTheDataFolder) {
    TempFolder temp;
    const std::string data = temp.Create("crash_data");
    // Points the user data folder at the temporary one, and must be in place before the dump
    // folder is asked for.
    const ScopedVariable variable("XDG_DATA_HOME", data.c_str());
    const std::string folder = CrashDumps::GetDumpFolder();
    EXPECT_EQ(folder, data + "Quobrine Games/CrashDumps/");
    // The test made only the data folder, so the dump folder exists because GetDumpFolder created
    // it.
    EXPECT_TRUE(fs::is_directory(folder));
}

// The first character alone decides: "10" counts as on, while " 1" does not because leading spaces
// are not skipped. The null case tests an unset variable.
TEST(CrashDumps, OnlyAValueStartingWithOneAsksForFullDumps) {
    struct Case {
        const char* value;
        bool bFull;
    };
    for (const Case& c : {Case{"1", true}, Case{"10", true}, Case{"0", false}, Case{"yes", false},
                          Case{"", false}, Case{" 1", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const ScopedVariable variable(CrashDumps::kFullDumpVariable, c.value);
        EXPECT_EQ(CrashDumps::IsFullDumpRequested(), c.bFull);
    }
}

uint32_t sWrittenCode = 0;
uint32_t sWrittenBuild = 0;
// The writer is a plain function with no object to store into, so it leaves its arguments in
// globals for the test to read.
void RecordSteamDump(uint32_t code, uint32_t build) {
    sWrittenCode = code;
    sWrittenBuild = build;
}

uint32_t ExpectedBuildNumber() {
    // Reads the first four characters of the build identifier as hexadecimal: "1a2b" would give
    // 6699. strtoul stops at the first character that is no hex digit.
    return static_cast<uint32_t>(std::strtoul(std::string(EngineProcess::GetBuildIdentifier()).substr(0, 4).c_str(), nullptr, 16));
}

// Steam counts as running while a writer is set. OnMinidumpWritten returns true with or without
// one, so the recorded code is what shows whether the writer was called.
TEST(CrashDumps, TheDumpGoesToSteamOnlyWhileSteamRuns) {
    sWrittenCode = 0;
    EXPECT_FALSE(CrashDumps::IsSteamInitialized());
    EXPECT_TRUE(CrashDumps::OnMinidumpWritten("x.dmp", SIGSEGV, true, nullptr));
    EXPECT_EQ(sWrittenCode, 0u);

    CrashDumps::SetSteamMiniDumpWriter(&RecordSteamDump);
    EXPECT_TRUE(CrashDumps::IsSteamInitialized());
    EXPECT_TRUE(CrashDumps::OnMinidumpWritten("x.dmp", SIGSEGV, true, nullptr));
    // Removed before the results are checked, so later tests don't start with this recorder in
    // place.
    CrashDumps::SetSteamMiniDumpWriter(nullptr);
    EXPECT_EQ(sWrittenCode, static_cast<uint32_t>(SIGSEGV));
    EXPECT_EQ(sWrittenBuild, ExpectedBuildNumber());
}

// A child crashes in one way; the report it leaves and how it ended.
struct CrashCase {
    const char* name;
    // Value of the full-dump variable in the child; null means the variable is unset there.
    const char* fullSwitch;
    int signalNumber;
    bool bFault; // a real access fault rather than a sent signal
};

class CrashDumpsChild : public ::testing::TestWithParam<CrashCase> {};

// The Steam writer of the child: leaves "<code> <build>" beside the dumps.
const char* spSteamMarker = nullptr;
void WriteSteamMarker(uint32_t code, uint32_t build) {
    // After the fork the child has its own memory, so a global would never reach the parent. A
    // file does.
    const int fd = ::open(spSteamMarker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string text = std::to_string(code) + " " + std::to_string(build);
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// The parent prepares the folders and forks; the child installs the crash handling and crashes,
// and the parent then examines what is left on disk. Exit code 3 means that Initialize failed and
// 4 that the child survived its crash, so both fail the check for death by signal.
TEST_P(CrashDumpsChild, LeavesOneReportAndDiesOfTheSignal) {
    const CrashCase& c = GetParam();
    TempFolder temp;
    const std::string data = temp.Create("crash_child");
    const std::string marker = data + "steam.txt";
    // Mapped without access rights and before the fork, so a write faults in the child and the
    // parent knows the same address for its check of the report.
    void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const fs::path folder = fs::path(data) / "Quobrine Games" / "CrashDumps";
    fs::create_directories(folder);
    // One more than pruning keeps, so the child's Initialize has one to delete.
    for (int i = 0; i < 4; ++i)
        WriteFile(folder / ("old" + std::to_string(i) + ".dmp"), "old");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No core file should be left behind by the deliberate crash.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Set in the child's own environment, so nothing has to be restored in the parent.
        if (c.fullSwitch)
            ::setenv(CrashDumps::kFullDumpVariable, c.fullSwitch, 1);
        else
            ::unsetenv(CrashDumps::kFullDumpVariable);
        // The path and the writer must be in place before the crash, since the writer is called
        // while the crash is handled.
        spSteamMarker = marker.c_str();
        CrashDumps::SetSteamMiniDumpWriter(&WriteSteamMarker);
        if (!CrashDumps::Initialize())
            ::_exit(3);
        // The volatile access keeps the compiler from dropping a store whose result nobody reads.
        if (c.bFault)
            *static_cast<volatile int*>(page) = 1;
        else
            ::raise(c.signalNumber);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The process must still die of the signal after the report is written; a handler that ended
    // it with a normal exit would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);

    std::vector<std::string> reports;
    // Anything not named old*.dmp is the child's new report.
    for (const std::string& name : Names(folder))
        if (name.ends_with(".dmp") && !name.starts_with("old"))
            reports.push_back(name);
    ASSERT_EQ(reports.size(), 1u);
    // The report's name ends in the process id of the crashed child.
    EXPECT_TRUE(reports[0].ends_with("-" + std::to_string(child) + ".dmp")) << reports[0];
    // Three old dumps and the new report. The Steam marker lies in the data folder above, so it
    // doesn't count.
    EXPECT_EQ(Names(folder).size(), 4u) << "pruned to three before the crash";

    const std::string report = ReadFile(folder / reports[0]);
    EXPECT_NE(report.find("signal: " + std::to_string(c.signalNumber) + " ("), std::string::npos) << report;
    EXPECT_NE(report.find(std::string("build: ") + EngineProcess::GetBuildIdentifier() + "\n"), std::string::npos);
    // The name's text before its first '-' must equal the time given inside the report.
    EXPECT_NE(report.find("time: " + reports[0].substr(0, reports[0].find('-')) + "\n"), std::string::npos);
    if (c.bFault) {
        // Printing the pointer through a stream gives the text form the report is expected to use
        // for the address.
        std::ostringstream address;
        address << "address: " << page << "\n";
        EXPECT_NE(report.find(address.str()), std::string::npos) << report;
    }
    // Follows the first-character rule, so "0" and an unset variable both expect the small report
    // without stack and maps.
    const bool bFull = c.fullSwitch && c.fullSwitch[0] == '1';
    EXPECT_EQ(report.find("\nstack:\n") != std::string::npos, bFull);
    EXPECT_EQ(report.find("\nmaps:\n") != std::string::npos, bFull);
    if (bFull) {
        EXPECT_NE(report.find("[stack]"), std::string::npos) << "the memory map is copied whole";
    }

    EXPECT_EQ(ReadFile(marker), std::to_string(c.signalNumber) + " " + std::to_string(ExpectedBuildNumber()));
    ::munmap(page, 4096);
}

// Recursion that only a full stack stops.
volatile int sDeepestDepth = -1;
// Depth starts at 0 and never equals -1, but the compiler can't assume so because sDeepestDepth is
// volatile. Each call holds at least 4096 bytes, so an 8 MB stack has room for fewer than 2048
// calls. Adding frame[0] after the inner call keeps the frame in use and prevents a tail call that
// would reuse the stack.
int Deep(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth == sDeepestDepth)
        return frame[0];
    return Deep(depth + 1) + frame[0];
}

uint32_t OverflowTheStack(void*) { return uint32_t(Deep(0)); }

// A thread that overflows its stack has no room left for the handler: it
// writes its report on the thread's own alternate stack.
TEST(CrashDumps, AStackOverflowOnAnEngineThreadLeavesAReport) {
    TempFolder temp;
    const std::string data = temp.Create("crash_overflow");
    const fs::path folder = fs::path(data) / "Quobrine Games" / "CrashDumps";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::unsetenv(CrashDumps::kFullDumpVariable);
        if (!CrashDumps::Initialize())
            ::_exit(3);
        // Made through the engine's thread layer, because that is what gives the thread its
        // alternate stack.
        const Win32::HANDLE thread = Win32::CreateThread(0, &OverflowTheStack, nullptr, 0, nullptr);
        if (!thread)
            ::_exit(5);
        // The signal kills the whole process, so this wait is not expected to return. If the
        // thread ends normally, the child exits with 4.
        Win32::WaitForSingleObject(thread, Win32::INFINITE);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // Checked first because listing a missing folder throws. The parent didn't create this one;
    // the child did.
    ASSERT_TRUE(fs::is_directory(folder));
    const std::vector<std::string> reports = Names(folder);
    ASSERT_EQ(reports.size(), 1u) << "no report: the handler had no stack to run on";
    EXPECT_TRUE(reports[0].ends_with("-" + std::to_string(child) + ".dmp")) << reports[0];
    EXPECT_NE(ReadFile(folder / reports[0]).find("signal: " + std::to_string(SIGSEGV) + " ("), std::string::npos);
}

// A crash in the middle of a console line: the echoed console's unfinished
// line still reaches standard output (a pipe here), written by the signal
// handler, and standard error has one line naming the report; without the
// echo nothing is written.
TEST(CrashDumps, ACrashWritesTheEchoedConsolesUnfinishedLine) {
    const char* const kUnfinished = "The keeper climbs the stairs and";
    for (const bool bEcho : {true, false}) {
        SCOPED_TRACE(bEcho ? "echoed" : "not echoed");
        TempFolder temp;
        const std::string data = temp.Create("crash_console");
        int outPipe[2];
        int errorPipe[2];
        ASSERT_EQ(::pipe(outPipe), 0);
        ASSERT_EQ(::pipe(errorPipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::dup2(outPipe[1], STDOUT_FILENO);
            ::dup2(errorPipe[1], STDERR_FILENO);
            // Only descriptors 1 and 2 may keep the write ends open in the child, so that both
            // pipes close when it dies.
            for (const int end : {outPipe[0], outPipe[1], errorPipe[0], errorPipe[1]})
                ::close(end);
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            ::unsetenv(CrashDumps::kFullDumpVariable);
            ConsoleBase::Initialize();
            CrashDumps::SetConsoleEcho(bEcho);
            if (!CrashDumps::Initialize())
                ::_exit(3);
            // The second line has no newline, so it is still unfinished at the crash. The finished
            // line before it is not expected in the output.
            ConsolePrintf("A finished line.\n%s", kUnfinished);
            ::raise(SIGSEGV);
            ::_exit(4);
        }
        ::close(outPipe[1]);
        ::close(errorPipe[1]);
        // Reads until every write end is closed, which happens when the child dies. The parent
        // must have closed its own write ends first, or the read would wait forever. Reading
        // before waitpid also keeps the child from blocking on a full pipe.
        const auto readAll = [](int end) {
            std::string text;
            char buffer[512];
            for (ssize_t count; (count = ::read(end, buffer, sizeof buffer)) > 0;)
                text.append(buffer, size_t(count));
            ::close(end);
            return text;
        };
        const std::string output = readAll(outPipe[0]);
        const std::string errors = readAll(errorPipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(output, bEcho ? std::string(kUnfinished) + "\n" : std::string());
        const fs::path folder = fs::path(data) / "Quobrine Games" / "CrashDumps";
        const std::vector<std::string> reports = Names(folder);
        // The report must exist in both rounds: the echo switch affects the two streams, not the
        // dump.
        ASSERT_EQ(reports.size(), 1u);
        const std::string line = "GameEngine: the game crashed (signal " + std::to_string(SIGSEGV) +
                                 "); its report is " + (folder / reports[0]).string() + "\n";
        EXPECT_EQ(errors, bEcho ? line : std::string());
    }
}

// Crosses small and full reports with real faults and raised signals. The unset variable and "0"
// both stand for small, and the name given to each case becomes part of its test name.
INSTANTIATE_TEST_SUITE_P(CrashDumps, CrashDumpsChild,
                         ::testing::Values(CrashCase{"FaultSmall", nullptr, SIGSEGV, true},
                                           CrashCase{"FaultFull", "1", SIGSEGV, true},
                                           CrashCase{"AbortSmall", "0", SIGABRT, false},
                                           CrashCase{"BusFull", "1", SIGBUS, false}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

} // namespace
