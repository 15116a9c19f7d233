/*
 * Writes lines straight to the standard descriptors and turns stop signals into a call on a
 * dedicated thread. WatchStopSignals blocks the signals and starts that thread, which takes them
 * with sigwait, so the handler runs as ordinary code and not inside a signal handler. The first
 * signal's number is kept in an atomic that GetStopSignal reads from any thread.
 */
#include "Platform/win32/ConsoleOutput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Win32 {
namespace {

// Lines up to this length go out in one write, so lines written by two
// threads to a pipe never interleave.
constexpr size_t kWholeLineBytes = 4096;
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> sStopSignal{0};
std::atomic<bool> sbWatching{false};

sigset_t StopSignalSet() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signalNumber : kStopSignals)
        ::sigaddset(&signals, signalNumber);
    return signals;
}

[[noreturn]] void WaitForStopSignals(sigset_t signals, StopHandler handler) {
    for (;;) {
        int signalNumber = 0;
        if (::sigwait(&signals, &signalNumber) != 0)
            continue;
        int none = 0;
        // Succeeds only while no signal is recorded, so the handler runs once and the recorded
        // number never changes. A second signal is taken only after the handler has returned.
        if (sStopSignal.compare_exchange_strong(none, signalNumber)) {
            handler(signalNumber == SIGINT ? "SIGINT" : "SIGTERM");
            continue;
        }
        // Asked again while the run is still ending: end now, as the signal
        // would have without this thread.
        ::signal(signalNumber, SIG_DFL);
        // This thread has the signal blocked too, and raise would leave it pending; unblocked, the
        // default action ends the process.
        sigset_t one;
        ::sigemptyset(&one);
        ::sigaddset(&one, signalNumber);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(signalNumber);
    }
}

} // namespace

bool WriteAllToDescriptor(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of nothing counts as a failure, or the loop might never end.
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}

namespace {

bool WriteLineToDescriptor(int fd, std::string_view text) {
    // Restored at the end, so a signal handler that writes a line does not change errno under the
    // code it interrupted.
    const int errorNumber = errno;
    bool bWritten;
    // Strictly less leaves room for the line end: 4095 characters and '\n' fill the buffer. Longer
    // text takes at least two writes, and another thread's output can fall between them.
    if (text.size() < kWholeLineBytes) {
        char line[kWholeLineBytes];
        std::memcpy(line, text.data(), text.size());
        line[text.size()] = '\n';
        bWritten = WriteAllToDescriptor(fd, line, text.size() + 1);
    } else {
        bWritten = WriteAllToDescriptor(fd, text.data(), text.size()) && WriteAllToDescriptor(fd, "\n", 1);
    }
    errno = errorNumber;
    return bWritten;
}

} // namespace

bool WriteOutputLine(std::string_view text) {
    return WriteLineToDescriptor(STDOUT_FILENO, text);
}

bool WriteErrorLine(std::string_view text) {
    return WriteLineToDescriptor(STDERR_FILENO, text);
}

bool WatchStopSignals(StopHandler handler) {
    // The null test comes first, so a null handler does not use up the one call that counts.
    if (!handler || sbWatching.exchange(true))
        return false;
    const sigset_t signals = StopSignalSet();
    sigset_t previous;
    // Comes before the thread starts, because a new thread inherits the mask and sigwait needs the
    // signals blocked.
    if (::pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0)
        return false;
    try {
        std::thread(WaitForStopSignals, signals, handler).detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    return true;
}

int GetStopSignal() { return sStopSignal.load(); }

} // namespace Win32
