#pragma once

// The engine's process-wide values: whether the engine is initialised, the
// restart request, the command text, the executable's and the game's paths,
// the build versions, the reset code, the script callbacks, the game's name
// and project id. They live for the whole process and outlive an engine
// restart; the subsystems read them, the application's drive (GameEngine)
// sets most of them. Main thread only unless a call says otherwise.

#include <cstdint>

class LuaRegistryRef;
class String;

class EngineProcess {
public:
    static bool IsInitialized();
    static void SetInitialized(bool bInitialized);
    // The per-frame "EnginePostUpdate" call.
    static void SetDoPostUpdateScriptCall(bool bEnabled);
    static bool IsPostUpdateScriptCallEnabled();

    // A game that cannot go on (its project or main script failed, or a
    // script ended it with EngineQuitWithError): the run ends after the
    // frame, no restart follows and the process exits with a failure code.
    // Cleared by each engine start-up.
    static void SetGameFailed(bool bFailed);
    static bool HasGameFailed();

    static void RequestRestart();
    static bool IsRestarting();
    static void ClearRestartRequest();

    // The command text the engine was started with (null when cleared).
    static void SetCommandText(const char* text);
    static const char* GetCommandText();
    static bool IsRunningFromCommandLine();

    // The player asked on the command line for the story to begin anew
    // rather than continue from a save; the game's scripts read it
    // (IsNewGameRequested) and decide. Kept for the whole process.
    static void SetNewGameRequested(bool bRequested);
    static bool IsNewGameRequested();

    // The full path of the executable.
    static void SetModulePath(const char* path);
    static const char* GetModulePath();
    // The game's content folder (the command line's argument), with a
    // trailing "/"; empty when none was given.
    static void SetGameFolder(const char* path);
    static const char* GetGameFolder();

    // The build version table: at most 64 distinct texts in 1,024 bytes.
    static void AddBuildVersionInfo(const char* text);
    // Null-terminated array of the texts.
    static const char* const* GetBuildVersionInfo(int32_t& count);
    // "%s.%s.%s %s %s": build date, time and the 40-digit build identifier.
    static String MakeBuildVersionText();
    static const char* GetBuildIdentifier();
    static String GetAppVersion();
    static const char* GetBuildBranch();

    // The reset code, kept across restarts: kind bits 4 to 6, user bits 8 to 15.
    static constexpr uint32_t kResetKindFirstStart = 0x10;
    static constexpr uint32_t kResetKindRestart = 0x20;
    static constexpr uint32_t kResetKindMask = 0x70;
    static void SetResetKind(uint32_t value, bool bReplace);
    static uint32_t GetResetCode();
    static void SetResetUserBit(int32_t bit, bool bValue);
    static bool GetResetUserBit(int32_t bit);
    static bool NeedResetEngine() { return false; }

    // Script callbacks: on pause changes, and at shutdown.
    static void SetSuspendCallback(const LuaRegistryRef& callback);
    static void CallSuspendCallback(bool bPaused);
    static void ReleaseSuspendCallback();
    static void SetShutdownCallback(const String& functionName);
    // Calls it (no arguments) when set, then forgets it.
    static void CallShutdownCallback();

    // The game's name: 511 bytes at most, a longer name is cut at a
    // character boundary.
    static void SetGameName(const char* name);
    static const char* GetGameName();

    // The project id that language databases and dialog trees read; 0 at start.
    static void SetProjectID(int32_t id);
    static int32_t GetProjectID();

    // Safe mode: nothing in this engine sets it.
    static bool IsSafeMode() { return false; }

    // No tool database exists in this runtime.
    static bool IsToolDatabaseConnected() { return false; }
    static bool HasToolDatabaseConnection() { return false; }
    static void ToolDatabaseKeepAlive() {}
};
