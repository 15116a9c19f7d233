/*
 * Thins a folder of crash reports to the newest ones: entries with the report extension are dated
 * through statx, sorted newest first, and those past the kept count are unlinked. The file calls
 * go through the open directory's descriptor, so bare names are enough.
 */
#include "Platform/crash/CrashHandler.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace crash {
namespace {

constexpr std::string_view kReportExtension = ".dmp";

struct ReportFile {
    std::string mName;
    int64_t mSeconds;
    uint32_t mNanoseconds;
    // Seconds decide and nanoseconds break a tie; std::greater uses this to put the newest first.
    bool operator>(const ReportFile& other) const {
        return mSeconds != other.mSeconds ? mSeconds > other.mSeconds : mNanoseconds > other.mNanoseconds;
    }
};

// A regular file's creation time, else its modification time; false for
// anything that is not a regular file.
bool ReadReportTime(int folder, const char* name, ReportFile& out) {
    struct statx info {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return false;
    // The result mask has STATX_BTIME set only when the file system supplied a creation time.
    const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    out.mSeconds = time.tv_sec;
    out.mNanoseconds = time.tv_nsec;
    return true;
}

} // namespace

void PruneReports(const char* folder, uint32_t kept) {
    DIR* const listing = ::opendir(folder);
    if (!listing)
        return;
    const int folderFd = ::dirfd(listing);
    std::vector<ReportFile> reports;
    while (const dirent* entry = ::readdir(listing)) {
        ReportFile report;
        report.mName = entry->d_name;
        if (report.mName.ends_with(kReportExtension) && ReadReportTime(folderFd, entry->d_name, report))
            reports.push_back(std::move(report));
    }
    // Equal times keep their listing order.
    std::stable_sort(reports.begin(), reports.end(), std::greater<ReportFile>());
    // With kept 2 and five reports, indexes 2 to 4 go; when kept reaches the count, the loop does
    // not run.
    for (size_t i = kept; i < reports.size(); ++i)
        ::unlinkat(folderFd, reports[i].mName.c_str(), 0);
    ::closedir(listing);
}

} // namespace crash
