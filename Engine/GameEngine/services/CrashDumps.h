#pragma once

// Crash reports of the game: written by the platform's crash handler into
// the engine's own dump folder, "<data folder>/Quobrine Games/CrashDumps/",
// where at most the three newest are kept. Set up once per process by the
// application main, before the engine starts.

#include <cstdint>
#include <string>

class CrashDumps {
public:
    static constexpr uint32_t kKeptDumps = 3;
    // Full reports when its value starts with "1".
    static constexpr const char* kFullDumpVariable = "QUOBRINE_ENABLE_FULLDUMP";

    // Prunes old dumps, reads the full-dump switch and installs the crash
    // handler; only the first call does anything. False when no handler
    // could be installed: the engine then runs without crash reports.
    static bool Initialize();
    // The dump folder, made on demand; empty when it cannot be.
    static std::string GetDumpFolder();
    // Deletes all but the newest "*.dmp" files of the folder, by creation
    // time (the modification time where the file system keeps none). Directories,
    // links and other files stay; a file that cannot be deleted stays.
    static void PruneOldDumps();
    static void PruneOldDumps(const std::string& folder);
    static bool IsFullDumpRequested();

    // With the console echoed to standard output (headless runs), a crash
    // writes the console's unfinished line there too: the finished ones are
    // written as they end.
    static void SetConsoleEcho(bool bEcho);

    // The crash handler's callback once a report was written; runs in the
    // signal handler. With the console echoed, writes its unfinished line,
    // and one line on standard error naming the report; hands the crash to
    // Steam when Steam runs.
    static bool OnMinidumpWritten(const char* dumpPath, int32_t signalNumber, bool bSucceeded, void* context);

    // Steam's dump writer: the crash's code and the build number (the
    // build identifier's first 4 hexadecimal digits). The Steam layer
    // installs it once Steam is initialised and removes it (null) at
    // shutdown; without it Steam counts as not initialised.
    using SteamMiniDumpWriter = void (*)(uint32_t exceptionCode, uint32_t buildNumber);
    static void SetSteamMiniDumpWriter(SteamMiniDumpWriter writer);
    static bool IsSteamInitialized();
};
