/*
 * Sets up crash dump writing and limits how many old dumps stay on disk. Initialize finds the
 * folder, prunes it, then installs the crash handler with OnMinidumpWritten as its callback. That
 * callback passes the signal and build number to the writer held in an atomic pointer, which may
 * be set before or after installation.
 */
#include "GameEngine/app/services/CrashDumps.h"

#include "GameEngine/app/services/GameEngine.h"
#include "Platform/crash/CrashHandler.h"
#include "Platform/win32/UserFolders.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kDumpExtension = ".dmp";
constexpr int kBuildNumberDigits = 4;

std::atomic<CrashDumps::SteamMiniDumpWriter> sSteamWriter{nullptr};
bool sbInitialized = false;

struct DumpFile {
    std::string mName;
    int64_t mSeconds;
    uint32_t mNanoseconds;
    // Seconds decide and nanoseconds break ties, so with std::greater the newest dump sorts first.
    bool operator>(const DumpFile& other) const {
        return mSeconds != other.mSeconds ? mSeconds > other.mSeconds : mNanoseconds > other.mNanoseconds;
    }
};

// A regular file's creation time, else its change time; false for anything
// that is not a regular file.
bool ReadDumpTime(int folder, const char* name, DumpFile& out) {
    struct statx info {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return false;
    // statx can succeed on a filesystem that records no creation time, so the returned mask tells
    // whether stx_btime was filled in.
    const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    out.mSeconds = time.tv_sec;
    out.mNanoseconds = time.tv_nsec;
    return true;
}

// The value of up to the first 4 hexadecimal digits; signal-safe.
uint32_t ParseBuildNumber(const char* identifier) {
    uint32_t value = 0;
    // Stops at the first character that is no hexadecimal digit, so "1a2f9" gives 0x1a2f (6703),
    // "12-x" gives 0x12 (18) and null gives 0.
    for (int i = 0; identifier && i < kBuildNumberDigits; ++i) {
        const char c = identifier[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

bool CrashDumps::Initialize() {
    if (sbInitialized)
        return crash::CrashHandler::IsInstalled();
    // Set before the folder check, so a failed first attempt is not retried; later calls only
    // report whether the handler is installed.
    sbInitialized = true;
    const std::string folder = GetDumpFolder();
    if (folder.empty())
        return false;
    PruneOldDumps(folder);
    crash::CrashHandlerOptions options;
    options.mpFolder = folder.c_str();
    options.mpBuildIdentifier = GameEngine::GetBuildIdentifier();
    options.mbFull = IsFullDumpRequested();
    options.mpCallback = &CrashDumps::OnMinidumpWritten;
    return crash::CrashHandler::Install(options);
}

std::string CrashDumps::GetDumpFolder() {
    return Win32::GetCrashDumpFolder(Win32::kMakerFolderName);
}

void CrashDumps::PruneOldDumps() {
    const std::string folder = GetDumpFolder();
    if (!folder.empty())
        PruneOldDumps(folder);
}

void CrashDumps::PruneOldDumps(const std::string& folder) {
    DIR* const listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    const int folderFd = ::dirfd(listing);
    std::vector<DumpFile> dumps;
    while (const dirent* entry = ::readdir(listing)) {
        DumpFile dump;
        dump.mName = entry->d_name;
        if (dump.mName.ends_with(kDumpExtension) && ReadDumpTime(folderFd, entry->d_name, dump))
            dumps.push_back(std::move(dump));
    }
    // Equal times keep their listing order.
    std::stable_sort(dumps.begin(), dumps.end(), std::greater<DumpFile>());
    // Entries past the newest kKeptDumps go: if 3 were kept out of 5, indexes 3 and 4 would be
    // deleted. This must come before closedir, which also closes folderFd.
    for (size_t i = kKeptDumps; i < dumps.size(); ++i)
        ::unlinkat(folderFd, dumps[i].mName.c_str(), 0);
    ::closedir(listing);
}

bool CrashDumps::IsFullDumpRequested() {
    const char* const value = std::getenv(kFullDumpVariable);
    // Only the first character counts, so "10" requests a full dump while "true" does not.
    return value && value[0] == '1';
}

bool CrashDumps::OnMinidumpWritten(const char* dumpPath, int32_t signalNumber, bool bSucceeded, void* context) {
    // Loaded once, so the null test and the call use the same pointer even if the writer is
    // changed in between.
    const SteamMiniDumpWriter writer = sSteamWriter.load();
    if (!writer)
        return true;
    writer(static_cast<uint32_t>(signalNumber), ParseBuildNumber(GameEngine::GetBuildIdentifier()));
    return true;
}

void CrashDumps::SetSteamMiniDumpWriter(SteamMiniDumpWriter writer) {
    sSteamWriter = writer;
}

bool CrashDumps::IsSteamInitialized() {
    return sSteamWriter.load() != nullptr;
}
