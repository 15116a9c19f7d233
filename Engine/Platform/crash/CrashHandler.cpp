/*
 * Turns a fatal signal into a small text report and then lets the process die of that same signal.
 * Install checks the folder, sets up the alternate stack and fills sPrepared before it registers
 * HandleCrash, so on a first install the handler finds its data complete. The handler builds the
 * path and the header in fixed Line buffers, without the heap, and WriteReport adds the stack and
 * the memory map when a full report was asked for. sbHandling lets a single thread write; it is
 * not reset.
 */
#include "Platform/crash/CrashHandler.h"

#include "Platform/win32/ConsoleOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Has to hold two Line objects and the buffer of CopyFile, about 4 KiB each, then the frame array,
// the library calls and the callback.
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;
constexpr size_t kBuildIdentifierSize = 128;
// In steps of 10 ms.
constexpr int kReportWaitSteps = 500;

// Prepared at install; read by the signal handler.
struct Prepared {
    // Two bytes beyond the limit: one for the slash Install may append, one for the terminating
    // zero.
    char mFolder[CrashHandler::kMaxFolderLength + 2] = {};
    size_t mFolderLength = 0;
    char mBuildIdentifier[kBuildIdentifierSize] = {};
    bool mbFull = false;
    ReportWritten mpCallback = nullptr;
    void* mpContext = nullptr;
};

Prepared sPrepared;
std::atomic<bool> sbInstalled{false};
std::atomic<bool> sbHandling{false};
void* spAlternateStack = nullptr;

// A text being put together in a fixed buffer; overlong text is cut.
class Line {
public:
    void Add(const char* text) {
        // The last byte is kept for the terminator, so at most 4095 characters are stored.
        while (*text && mLength + 1 < sizeof(mText))
            mText[mLength++] = *text++;
        mText[mLength] = '\0';
    }
    // Digits come out lowest first and are then turned round: 26 in base 16 gives "a", "1" and so
    // "1a". The do loop makes zero print as "0". A 64-bit value needs at most 20 digits in base 10
    // and 16 in base 16, so 24 places suffice for both.
    void AddNumber(uint64_t value, unsigned base = 10) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 24);
        char reversed[25];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        Add(reversed);
    }
    const char* Text() const { return mText; }
    size_t Length() const { return mLength; }

private:
    char mText[4096] = {};
    size_t mLength = 0;
};

bool WriteLine(int fd, const Line& line) {
    return Win32::WriteAllToDescriptor(fd, line.Text(), line.Length());
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Copies until read returns 0. An interrupted read is retried; another error or a failed write
// gives false, and what was already written stays in the report.
bool CopyFile(int fd, const char* path) {
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    char buffer[4096];
    bool bOk = true;
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            bOk = got == 0;
            break;
        }
        if (!Win32::WriteAllToDescriptor(fd, buffer, static_cast<size_t>(got))) {
            bOk = false;
            break;
        }
    }
    ::close(source);
    return bOk;
}

bool WriteReport(int fd, int signalNumber, const siginfo_t* info, uint64_t unixTime, uint64_t processId) {
    Line head;
    head.Add("Quobrine crash report\nsignal: ");
    head.AddNumber(static_cast<uint64_t>(signalNumber));
    head.Add(" (");
    head.Add(SignalName(signalNumber));
    head.Add(")\ncode: ");
    // A negative code prints as its unsigned 32-bit value: -6 becomes 4294967290.
    head.AddNumber(static_cast<uint64_t>(static_cast<uint32_t>(info ? info->si_code : 0)));
    head.Add("\naddress: 0x");
    head.AddNumber(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    head.Add("\ntime: ");
    head.AddNumber(unixTime);
    head.Add("\nprocess: ");
    head.AddNumber(processId);
    head.Add("\nbuild: ");
    head.Add(sPrepared.mBuildIdentifier);
    head.Add("\n");
    bool bOk = WriteLine(fd, head);
    if (!sPrepared.mbFull)
        return bOk;

    static const char kStackTitle[] = "\nstack:\n";
    // The write stands before "&& bOk", so an earlier failure does not keep the later sections
    // from being tried.
    bOk = Win32::WriteAllToDescriptor(fd, kStackTitle, sizeof(kStackTitle) - 1) && bOk;
    void* frames[kMaxFrames];
    const int frameCount = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, frameCount, fd);
    static const char kMapsTitle[] = "\nmaps:\n";
    bOk = Win32::WriteAllToDescriptor(fd, kMapsTitle, sizeof(kMapsTitle) - 1) && bOk;
    return CopyFile(fd, "/proc/self/maps") && bOk;
}

void HandleCrash(int signalNumber, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // The first crash reports. One on another thread meanwhile waits a while
    // for that report, which ends the process, and then ends it itself.
    if (sbHandling.exchange(true)) {
        const timespec pause{0, 10 * 1000 * 1000};
        for (int i = 0; i < kReportWaitSteps; ++i)
            ::nanosleep(&pause, nullptr);
    } else {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t processId = static_cast<uint64_t>(::getpid());
        // Folder "/tmp/r/", second 1700000000 and process 42 give "/tmp/r/1700000000-42.dmp". The
        // longest folder with its slash, 3801 characters, still leaves room for two 20-digit
        // numbers and the extension.
        Line path;
        path.Add(sPrepared.mFolder);
        path.AddNumber(static_cast<uint64_t>(now.tv_sec));
        path.Add("-");
        path.AddNumber(processId);
        path.Add(".dmp");
        bool bOk = false;
        // A link under that name makes the open fail, while an existing regular file is emptied
        // and reused. A new report is readable by its owner only.
        const int fd = ::open(path.Text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            bOk = WriteReport(fd, signalNumber, info, static_cast<uint64_t>(now.tv_sec), processId);
            // close stands first so that it runs whatever bOk holds; a write error may show up
            // only there.
            bOk = ::close(fd) == 0 && bOk;
        }
        if (sPrepared.mpCallback)
            sPrepared.mpCallback(path.Text(), signalNumber, bOk, sPrepared.mpContext);
    }
    // The default action, once this handler returns (a fault re-runs its
    // instruction, a sent signal is delivered again).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}

bool PrepareAlternateStack() {
    if (!spAlternateStack) {
        void* const memory =
            ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        spAlternateStack = memory;
    }
    stack_t stack{};
    stack.ss_sp = spAlternateStack;
    stack.ss_size = kAlternateStackSize;
    return ::sigaltstack(&stack, nullptr) == 0;
}

bool IsFolder(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool CrashHandler::Install(const CrashHandlerOptions& options) {
    if (!options.mpFolder || !IsFolder(options.mpFolder))
        return false;
    const size_t folderLength = std::strlen(options.mpFolder);
    if (folderLength == 0 || folderLength > kMaxFolderLength)
        return false;
    if (!PrepareAlternateStack())
        return false;

    Prepared prepared;
    std::memcpy(prepared.mFolder, options.mpFolder, folderLength);
    prepared.mFolderLength = folderLength;
    // A folder of 3800 characters gets its slash at index 3800, which leaves index 3801 as the
    // terminating zero.
    if (prepared.mFolder[folderLength - 1] != '/')
        prepared.mFolder[prepared.mFolderLength++] = '/';
    const char* const build = options.mpBuildIdentifier ? options.mpBuildIdentifier : "";
    // At most 127 bytes go into a zeroed array, so the text stays terminated even when it is cut.
    std::memcpy(prepared.mBuildIdentifier, build, std::min(std::strlen(build), kBuildIdentifierSize - 1));
    prepared.mbFull = options.mbFull;
    prepared.mpCallback = options.mpCallback;
    prepared.mpContext = options.mpContext;
    sPrepared = prepared;

    if (options.mbFull) {
        // The first call loads the unwinder, which may allocate: not in a
        // signal handler.
        void* frames[1];
        ::backtrace(frames, 1);
    }

    struct sigaction action {};
    action.sa_sigaction = &HandleCrash;
    // SA_ONSTACK moves the handler to the alternate stack, since an overflowed stack has no room
    // left for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    // Holds back the other crash signals on the same thread while the handler runs.
    for (const int signalNumber : kCrashSignals)
        ::sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kCrashSignals)
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    sbInstalled = true;
    return true;
}

bool CrashHandler::IsInstalled() {
    return sbInstalled;
}

bool CrashHandler::IsFull() {
    return sbInstalled && sPrepared.mbFull;
}

} // namespace crash
