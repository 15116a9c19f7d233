/*
 * Answers questions about the process and machine from system calls, environment variables and
 * small text files under /proc, /sys and /etc. Most file answers go through ReadSmallFile and then
 * Trimmed or FindFieldValue, so an unreadable file and a missing field both end as an empty text.
 * Language and region come from one locale text, which SystemLocale picks and the Locale functions
 * take apart. Two things outlast a call: the instance lock, held through a descriptor left open,
 * and the message box log, shared under its mutex.
 */
#include "Platform/win32/System.h"

#include "Platform/win32/CodePage.h"
#include "Platform/win32/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <fstream>
#include <mutex>
#include <netdb.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

namespace Win32 {
namespace {

std::string Trimmed(std::string_view text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// The whole file, empty when it cannot be read.
std::string ReadSmallFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    // Read to the end of the stream and not by file size, because files under /proc report a size
    // of 0.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return file.bad() ? std::string() : text;
}

// The value of the first line "<key><blanks>:<value>" (cpuinfo) or
// "<key>=<value>" (os-release), trimmed and without quotes.
std::string FindFieldValue(const std::string& text, std::string_view key, char separator) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // Splits at the first separator, so the value may contain more of them. The name is
        // trimmed before the comparison, which lets "model name\t: X" match "model name".
        const size_t at = line.find(separator);
        if (at != std::string_view::npos && Trimmed(line.substr(0, at)) == key) {
            std::string value = Trimmed(line.substr(at + 1));
            // At least two characters, so that a lone quote is not taken for both the opening and
            // the closing one.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end + 1;
    }
    return {};
}

// ISO 3166-1 alpha-2 territory and its numeric code.
struct Territory {
    // Two letters and the terminator, so an entry compares as a C string.
    char mCode[3];
    int32_t mId;
};
constexpr Territory kTerritories[] = {
    {"AE", 784}, {"AR", 32},  {"AT", 40},  {"AU", 36},  {"BE", 56},  {"BG", 100}, {"BR", 76},  {"BY", 112},
    {"CA", 124}, {"CH", 756}, {"CL", 152}, {"CN", 156}, {"CO", 170}, {"CZ", 203}, {"DE", 276}, {"DK", 208},
    {"EE", 233}, {"EG", 818}, {"ES", 724}, {"FI", 246}, {"FR", 250}, {"GB", 826}, {"GR", 300}, {"HK", 344},
    {"HR", 191}, {"HU", 348}, {"ID", 360}, {"IE", 372}, {"IL", 376}, {"IN", 356}, {"IS", 352}, {"IT", 380},
    {"JP", 392}, {"KR", 410}, {"KZ", 398}, {"LT", 440}, {"LU", 442}, {"LV", 428}, {"MX", 484}, {"MY", 458},
    {"NL", 528}, {"NO", 578}, {"NZ", 554}, {"PE", 604}, {"PH", 608}, {"PL", 616}, {"PT", 620}, {"RO", 642},
    {"RS", 688}, {"RU", 643}, {"SA", 682}, {"SE", 752}, {"SG", 702}, {"SI", 705}, {"SK", 703}, {"TH", 764},
    {"TR", 792}, {"TW", 158}, {"UA", 804}, {"US", 840}, {"VE", 862}, {"VN", 704}, {"ZA", 710},
};

struct MessageBoxLog {
    std::mutex mLock;
    uint32_t mCount = 0;
    MessageBoxRecord mLast;
};
MessageBoxLog& Boxes() {
    static MessageBoxLog log;
    return log;
}

} // namespace

InstanceLock SingleInstance(const std::string& exeFileName, InstanceLockInfo* info) {
    InstanceLockInfo local;
    InstanceLockInfo& out = info ? *info : local;
    // Cleared first, so a caller's reused info carries nothing over from an earlier request.
    out = InstanceLockInfo();
    const auto fail = [&out](std::string text) {
        out.mProblem = std::move(text);
        return InstanceLock::eFailed;
    };
    // The name becomes part of a path below; a separator in it would place the lock outside the
    // chosen folder.
    if (!IsPlainFileName(exeFileName))
        return fail("\"" + exeFileName + "\" is not a plain file name");
    std::string folder = GetUserRuntimeFolder();
    if (folder.empty())
        folder = GetMakerDataFolder(kMakerFolderName);
    if (folder.empty())
        return fail("no user folder can hold the lock of \"" + exeFileName + "\"");
    out.mPath = folder + exeFileName + ".instance";
    // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
    // lock after this process has ended. O_NOFOLLOW makes the open fail when the lock file is a
    // symbolic link. The file is never deleted here; its mere existence means nothing, only the
    // lock does.
    const int file = ::open(out.mPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return fail(out.mPath + ": " + std::strerror(errno));
    // flock belongs to the open file, not to the process, so a second request from this process
    // opens the file anew and is refused like any other. LOCK_NB makes it answer at once instead
    // of waiting.
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
        // The descriptor stays open: the lock lives with the process. The
        // note of the holder is a courtesy; the lock holds without it.
        const std::string holder = std::to_string(::getpid()) + "\n";
        if (::ftruncate(file, 0) == 0)
            (void)!::pwrite(file, holder.data(), holder.size(), 0);
        return InstanceLock::eAcquired;
    }
    // Saved now, because the pread, kill and close below may change errno.
    const int error = errno;
    if (error == EWOULDBLOCK) {
        // Zeroed and filled with at most 15 bytes, so strtoul always finds a terminator.
        char text[16] = {};
        const ssize_t length = ::pread(file, text, sizeof(text) - 1, 0);
        // Text that is no number gives 0, meaning unknown. The range check below matters because
        // kill treats 0 and negative ids as process groups. Signal 0 sends nothing and only asks
        // whether the process exists; EPERM means it does, under another user.
        const unsigned long holder = length > 0 ? std::strtoul(text, nullptr, 10) : 0;
        // A note left by an earlier holder that has ended names nobody; the
        // lock may be held by a program that writes no note.
        const bool bHolderRuns = holder > 0 && holder <= uint32_t(INT32_MAX) &&
                                 (::kill(pid_t(holder), 0) == 0 || errno == EPERM);
        out.mHolder = bHolderRuns ? uint32_t(holder) : 0;
    }
    ::close(file);
    if (error == EWOULDBLOCK)
        return InstanceLock::eExists;
    return fail(out.mPath + ": " + std::strerror(error));
}

uint32_t GetCurrentProcessId() { return uint32_t(::getpid()); }

std::string ModulePath() {
    char buffer[kModulePathCapacity];
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
    // counts as too long. The longest path returned is therefore 1023 bytes.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || size_t(length) >= sizeof(buffer))
        return {};
    return std::string(buffer, size_t(length));
}

// A path without a slash comes back whole; one ending in a slash gives an empty name.
std::string PathFileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool IsDebuggerAttached() {
    const std::string status = ReadSmallFile("/proc/self/status");
    const std::string tracer = FindFieldValue(status, "TracerPid", ':');
    // The kernel writes 0 when nothing traces the process. An unreadable status file counts as no
    // debugger.
    return !tracer.empty() && tracer != "0";
}

std::string ComputerName() {
    // One byte less than the buffer is offered, so the name stays terminated even when it is cut.
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

int32_t ProcessorCount() {
    // Counts processors online in the whole system, whatever this thread may use; a failed query
    // gives 1.
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int32_t(count) : 1;
}

int32_t UsableProcessorCount() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (::sched_getaffinity(0, sizeof(usable), &usable) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&usable));
}

std::string OSDescription() {
    std::string text = FindFieldValue(ReadSmallFile("/etc/os-release"), "PRETTY_NAME", '=');
    utsname names;
    if (::uname(&names) == 0) {
        // The space goes in only after existing text, so a missing PRETTY_NAME leaves no leading
        // blank.
        for (const char* part : {names.release, names.machine}) {
            if (!text.empty())
                text += ' ';
            text += part;
        }
    }
    if (!text.empty() && sizeof(void*) == 8)
        text += ", 64-bit";
    return text;
}

std::string CPUName() { return FindFieldValue(ReadSmallFile("/proc/cpuinfo"), "model name", ':'); }

std::string GPUDescription() { return {}; }

std::string SystemLocale() {
    // In order of precedence: LC_ALL overrides the others and LANG is the fallback. A variable set
    // to an empty text counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* const value = std::getenv(variable);
        if (value && value[0])
            return value;
    }
    return {};
}

std::string LocaleLanguage(std::string_view locale) { return std::string(locale.substr(0, locale.find_first_of("_.@"))); }

int32_t LocaleRegionId(std::string_view locale) {
    // The underscore must come before any "." or "@"; one inside the encoding or modifier does not
    // start a territory.
    const size_t underscore = locale.find('_');
    if (underscore == std::string_view::npos || underscore > locale.find_first_of(".@"))
        return -1;
    // In "fr_CA.UTF-8" the underscore is at 2 and the dot at 5, so 5 - 2 - 1 = 2 characters are
    // taken. With no suffix the count is huge and substr stops at the end. The comparison is
    // case-sensitive: "ca" finds nothing.
    const std::string_view territory = locale.substr(underscore + 1, locale.find_first_of(".@", underscore) - underscore - 1);
    for (const Territory& entry : kTerritories) {
        if (territory == entry.mCode)
            return entry.mId;
    }
    return -1;
}

std::string SystemLanguageName() { return LocaleLanguage(SystemLocale()); }

int32_t GeoRegionId() { return LocaleRegionId(SystemLocale()); }

int32_t UserGeoId(GeoClass geoClass) { return geoClass == GeoClass::eNation ? GeoRegionId() : -1; }

MachineIdSources GetMachineIdSources() {
    MachineIdSources sources;
    // The two serials are turned into UTF-16LE while the machine id stays UTF-8; whoever hashes
    // these bytes gets a different identifier if either form changes. The volume serial is left
    // unset.
    sources.mBoardSerial = Utf8ToUtf16Le(Trimmed(ReadSmallFile("/sys/class/dmi/id/board_serial")));
    sources.mBiosSerial = Utf8ToUtf16Le(Trimmed(ReadSmallFile("/sys/class/dmi/id/product_serial")));
    sources.mMachineGuid = Trimmed(ReadSmallFile("/etc/machine-id"));
    if (sources.mMachineGuid.empty())
        sources.mMachineGuid = Trimmed(ReadSmallFile("/var/lib/dbus/machine-id"));
    return sources;
}

std::string Utf8ToUtf16Le(std::string_view text) {
    if (text.empty() || text.size() > size_t(INT32_MAX))
        return {};
    const int length = int(text.size());
    // The first call only counts the units, the second fills the buffer. The length is passed
    // explicitly, so no terminator is counted or converted.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::u16string wide(size_t(units), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
    std::string out;
    out.reserve(wide.size() * 2);
    for (const char16_t unit : wide) {
        // Low byte first whatever the machine's byte order: "A", 0x0041, gives the bytes 41 00.
        out += char(unit & 0xFF);
        out += char(unit >> 8);
    }
    return out;
}

void MessageBox(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    MessageBoxLog& log = Boxes();
    // Taken after the write to stderr, so a slow stream does not hold up threads reading the log.
    std::lock_guard<std::mutex> lock(log.mLock);
    ++log.mCount;
    log.mLast = {text, caption};
}

uint32_t GetMessageBoxCount() {
    MessageBoxLog& log = Boxes();
    std::lock_guard<std::mutex> lock(log.mLock);
    return log.mCount;
}

MessageBoxRecord GetLastMessageBox() {
    MessageBoxLog& log = Boxes();
    std::lock_guard<std::mutex> lock(log.mLock);
    return log.mLast;
}

void ClearMessageBoxes() {
    MessageBoxLog& log = Boxes();
    std::lock_guard<std::mutex> lock(log.mLock);
    log.mCount = 0;
    log.mLast = {};
}

void FatalExit(int code) {
    // _Exit skips exit handlers, static destructors and stream flushing, so buffered output would
    // be lost without this.
    std::fflush(nullptr);
    std::_Exit(code);
}

bool ResolveHost(const std::string& name) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing each address once per type; either address
    // family counts as resolved.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

} // namespace Win32
