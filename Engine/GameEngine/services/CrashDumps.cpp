/*
 * Installs the platform's crash handler once and reacts when it has written a report. Initialize
 * finds the dump folder, prunes old reports and then installs OnMinidumpWritten as the callback.
 * That callback runs on the crashed thread, so the helpers here build their text in fixed stack
 * buffers and send it with plain write calls. The echo flag and the Steam writer are set by
 * ordinary code and read during a crash, which is why both are atomic.
 */
#include "GameEngine/services/CrashDumps.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/services/EngineProcess.h"
#include "Platform/crash/CrashHandler.h"
#include "Platform/win32/ConsoleOutput.h"
#include "Platform/win32/UserFolders.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kBuildNumberDigits = 4;

std::atomic<CrashDumps::SteamMiniDumpWriter> sSteamWriter{nullptr};
std::atomic<bool> sbConsoleEcho{false};
bool sbInitialized = false;
// The longest unfinished line a crash writes out.
constexpr size_t kUnfinishedLineBytes = 2048;

// The value of up to the first 4 hexadecimal digits; signal-safe.
uint32_t ParseBuildNumber(const char* identifier) {
    // Stops at the first character that is not a hexadecimal digit, so a short or null identifier
    // still gives a number: "1a2b9" yields 0x1A2B (6699), "12" yields 18 and null yields 0.
    uint32_t value = 0;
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

// Appends `text` to the line at `length`, as far as it fits; signal-safe.
void AppendText(char* line, size_t size, size_t& length, const char* text) {
    // Stopping one byte short of the size keeps room for the newline that WriteCrashLine adds
    // without a check.
    for (; text && *text && length + 1 < size; ++text)
        line[length++] = *text;
}

void AppendNumber(char* line, size_t size, size_t& length, int32_t number) {
    char digits[12];
    int count = 0;
    // Negating as unsigned keeps the lowest int32_t defined: it becomes 2147483648, whose ten
    // digits and sign fit the 12 bytes.
    uint32_t value = number < 0 ? 0u - uint32_t(number) : uint32_t(number);
    // Digits come out lowest first and are copied backwards below; testing at the end makes 0
    // print one digit.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    if (number < 0)
        digits[count++] = '-';
    while (count > 0 && length + 1 < size)
        line[length++] = digits[--count];
}

// One line on standard error that says the game crashed and where its
// report is; signal-safe.
void WriteCrashLine(const char* dumpPath, int32_t signalNumber, bool bSucceeded) {
    char line[kUnfinishedLineBytes];
    size_t length = 0;
    AppendText(line, sizeof line, length, "GameEngine: the game crashed (signal ");
    AppendNumber(line, sizeof line, length, signalNumber);
    AppendText(line, sizeof line, length, bSucceeded ? "); its report is " : "); its report could not be written: ");
    AppendText(line, sizeof line, length, dumpPath);
    line[length++] = '\n';
    // A write may take only part of the line, so the rest is sent again; an error or zero count
    // ends the attempt.
    for (size_t written = 0; written < length;) {
        const ssize_t count = ::write(STDERR_FILENO, line + written, length - written);
        if (count <= 0)
            break;
        written += size_t(count);
    }
}

} // namespace

bool CrashDumps::Initialize() {
    if (sbInitialized)
        return crash::CrashHandler::IsInstalled();
    // Set before anything can fail, so a missing folder is not tried again; later calls only
    // report whether a handler is installed.
    sbInitialized = true;
    const std::string folder = GetDumpFolder();
    if (folder.empty())
        return false;
    PruneOldDumps(folder);
    crash::CrashHandlerOptions options;
    options.mpFolder = folder.c_str();
    options.mpBuildIdentifier = EngineProcess::GetBuildIdentifier();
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
    crash::PruneReports(folder.c_str(), kKeptDumps);
}

bool CrashDumps::IsFullDumpRequested() {
    const char* const value = std::getenv(kFullDumpVariable);
    // Only the first character counts: "1" and "10" ask for a full report, "true" and an empty
    // value do not.
    return value && value[0] == '1';
}

void CrashDumps::SetConsoleEcho(bool bEcho) {
    sbConsoleEcho = bEcho;
}

bool CrashDumps::OnMinidumpWritten(const char* dumpPath, int32_t signalNumber, bool bSucceeded, void* context) {
    // No stdio here: the crashed thread may hold its locks.
    const ConsoleBase* const console = sbConsoleEcho ? ConsoleBase::GetConsole() : nullptr;
    if (console) {
        char text[kUnfinishedLineBytes];
        if (const size_t length = console->CopyUnfinishedLine(text, sizeof text))
            Win32::WriteOutputLine(std::string_view(text, length));
    }
    if (sbConsoleEcho)
        WriteCrashLine(dumpPath, signalNumber, bSucceeded);
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // writer is removed meanwhile.
    const SteamMiniDumpWriter writer = sSteamWriter.load();
    if (!writer)
        return true;
    writer(static_cast<uint32_t>(signalNumber), ParseBuildNumber(EngineProcess::GetBuildIdentifier()));
    return true;
}

void CrashDumps::SetSteamMiniDumpWriter(SteamMiniDumpWriter writer) {
    sSteamWriter = writer;
}

bool CrashDumps::IsSteamInitialized() {
    return sSteamWriter.load() != nullptr;
}
