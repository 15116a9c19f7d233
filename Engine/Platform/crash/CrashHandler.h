#pragma once

// The process's crash-report writer. Once installed, a crash signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) runs on an alternate stack, writes a small
// text report "<unix time>-<pid>.dmp" into the handler's folder, calls the
// callback and then lets the signal take its default action (the process
// ends as it would have). Everything the report needs is prepared at install;
// the signal path uses only async-signal-safe calls. Install gives the
// installing thread its alternate stack; every thread the platform layer
// starts (Win32::CreateThread, so every engine thread) has its own, so a
// stack overflow on any of them is reported too.

#include <cstdint>

namespace crash {

// Called after the report was written (bSucceeded false when it could not
// be), from the signal handler: it may use async-signal-safe calls only.
// The result is not looked at; the process ends either way.
using ReportWritten = bool (*)(const char* reportPath, int32_t signalNumber, bool bSucceeded, void* context);

struct CrashHandlerOptions {
    // Where reports go; must exist. A trailing "/" is optional.
    const char* mpFolder = nullptr;
    // Copied into every report.
    const char* mpBuildIdentifier = "";
    // Adds the call stack and the process's memory map to the report.
    bool mbFull = false;
    ReportWritten mpCallback = nullptr;
    void* mpContext = nullptr;
};

class CrashHandler {
public:
    // Longest folder path accepted, without the file name.
    static constexpr uint32_t kMaxFolderLength = 3800;

    // Installs the handler for the process (again: replaces the options).
    // False when the folder is missing or too long or the signals could not
    // be taken; nothing is installed then.
    static bool Install(const CrashHandlerOptions& options);
    static bool IsInstalled();
    static bool IsFull();
};

// Deletes all but the `kept` newest reports ("*.dmp" files) of the folder,
// by creation time (the modification time where the file system keeps
// none); equal times keep their listing order. Directories, links and other
// files stay; a report that cannot be deleted stays.
void PruneReports(const char* folder, uint32_t kept);

} // namespace crash
