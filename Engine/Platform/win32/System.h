#pragma once

// Facts about the process and the machine, as the platform object asks for
// them: the single-instance lock, the program path, the computer, processor
// and system names, the debugger, the user's language and region, the
// sources of the machine identifier, and the blocking message box of a
// headless program. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Win32 {

// ---- Process ----------------------------------------------------------------
enum class InstanceLock {
    eAcquired,   // this process is the only one; the lock is held until it ends
    eExists,     // another holder has the lock
    eFailed,     // the name is not one plain file name, or the lock file cannot be used
};
struct InstanceLockInfo {
    std::string mPath;      // the lock file; empty when none could be named
    std::string mProblem;   // on eFailed: what went wrong, naming the file
    uint32_t mHolder = 0;   // on eExists: the holder's process id, 0 when unknown
};
// An exclusive lock on "<folder>/<exeFileName>.instance" in the user's own
// runtime folder, else in the maker's data folder (never a folder other
// users share), held for the rest of the process's life once acquired. The
// holder writes its process id into the file, so a refused copy can name
// it. A second request in the same process answers eExists too.
InstanceLock SingleInstance(const std::string& exeFileName, InstanceLockInfo* info = nullptr);

uint32_t GetCurrentProcessId();

// The running program's full path; empty when it cannot be read.
inline constexpr size_t kModulePathCapacity = 1024;
std::string ModulePath();
// The last element of a path ("/a/b/Game" gives "Game").
std::string PathFileName(const std::string& path);

// Not empty, not "." or "..", and free of "/", "\" and control characters.
bool IsPlainFileName(std::string_view name);

bool IsDebuggerAttached();

// ---- Machine ----------------------------------------------------------------
std::string ComputerName();
int32_t ProcessorCount();
// The processors the calling thread may run on, at least 1.
int32_t UsableProcessorCount();
// "<PRETTY_NAME> <kernel release> <machine>, 64-bit" on a 64-bit program.
std::string OSDescription();
// The first "model name" of /proc/cpuinfo; empty when there is none.
std::string CPUName();
// Empty: a headless program has no display adapter.
std::string GPUDescription();

// ---- The user's language and region ------------------------------------------
// The locale of LC_ALL, LC_MESSAGES and LANG, the first one set and not empty.
std::string SystemLocale();
// The language of the locale: the part before "_", "." or "@" ("fr" from
// "fr_CA.UTF-8"); empty when no locale is set.
std::string SystemLanguageName();
// The ISO 3166 numeric code of the locale's territory ("CA" gives 124);
// -1 when there is none or it is not in the table.
int32_t GeoRegionId();
// The same for a given locale text.
std::string LocaleLanguage(std::string_view locale);
int32_t LocaleRegionId(std::string_view locale);
// The user's geographical location by class: the nation is the locale's
// territory (GeoRegionId); no wider region is known here, so that class
// answers -1, the system's "not available".
enum class GeoClass { eNation, eRegion };
int32_t UserGeoId(GeoClass geoClass);

// ---- Machine identifier sources, in the order they are hashed -----------------
struct MachineIdSources {
    std::string mBoardSerial;   // UTF-16LE bytes; empty when unreadable (needs root)
    std::string mBiosSerial;    // UTF-16LE bytes; empty when unreadable (needs root)
    std::string mMachineGuid;   // UTF-8, trimmed
    std::optional<uint32_t> mVolumeSerial;   // none: Linux volumes have no such number
};
MachineIdSources GetMachineIdSources();

// UTF-16 little-endian bytes of UTF-8 text; a broken sequence gives U+FFFD.
std::string Utf8ToUtf16Le(std::string_view text);

// ---- Message boxes and the fatal exit ------------------------------------------
// Headless: writes "caption: text" to stderr and keeps it as the last box.
void MessageBox(const std::string& text, const std::string& caption);
struct MessageBoxRecord {
    std::string mText;
    std::string mCaption;
};
// The boxes shown since the last clear (tests).
uint32_t GetMessageBoxCount();
MessageBoxRecord GetLastMessageBox();
void ClearMessageBoxes();

// Flushes the standard streams and ends the process at once.
[[noreturn]] void FatalExit(int code);

// ---- Network ----------------------------------------------------------------
// Whether the name resolves to an address; blocks for as long as that takes.
bool ResolveHost(const std::string& name);

} // namespace Win32
