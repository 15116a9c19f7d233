#pragma once

// The engine as a whole. The application's drive (the restart loop,
// start-up and shutdown in their fixed orders, the application loop and the
// game frame) is defined in the app target, which stands above every
// subsystem; the process-wide values and small services that the subsystems
// themselves reach (restart request, command text, module path, build
// versions, reset code, script callbacks, game name) are defined in
// services, below them. Main thread only unless a call says otherwise.

#include <cstdint>

class LuaRegistryRef;
class String;

class GameEngine {
public:
    // ---- The drive (app) ---------------------------------------------------

    // The restart loop: initialise, hand over "_boot.lua", run, shut down,
    // and again while a restart is requested. Returns the last run result,
    // the process's exit code. Crash dumps are set up by the caller.
    static int ApplicationMain(const char* commandLine);
    // Build version text, then initialisation when not initialised; clears
    // the restart request. Returns whether the engine is initialised.
    static bool Startup(const char* commandLine);
    // The engine run: application set-up, the window shown, the application
    // loop, scripts stopped and scenes closed. 0 normally, 1 when the
    // application could not be set up.
    static int Run();
    // Runs the engine with the text as its command text, on a thread of its
    // own when the command asks for one.
    static int RunCommandText(const char* text);

    // Always true once it ran; the subsystems come up in one fixed order.
    static bool Initialize(const char* commandLine);
    // Nothing when not initialised.
    static void Shutdown();
    static void InitializeWindowAndRenderer();
    static void InitializeRenderServices();
    static void ShutdownRenderer();

    // One game frame; false when the game window is gone or hidden.
    static bool Loop();
    // The frame's drawing step; true when a frame was drawn.
    static bool Rendering();

    static void SetPaused(bool bPaused);
    static bool IsPaused();

    // The engine frame number, raised at the start of every frame.
    static uint32_t GetFrameNumber();
    // Frames whose drawing is skipped: raised to at least the value.
    static void RaiseRenderSkipCount(int32_t atLeast);
    static int32_t GetRenderSkipCount();

    // Script text boxes, shown by the next drawing step. Results: 0 waiting
    // or open, 1 confirmed (texts filled), 2 closed otherwise.
    static void RequestPasswordBox(const String& email, const String& message, bool bConfirm);
    static void RequestGenericTextBox(const String& text, const String& prompt);
    static int32_t GetPasswordBoxResult(String& email, String& password, String& confirmation);
    static int32_t GetGenericTextBoxResult(String& text);

    // Called with the name of every start-up, shutdown and frame step as it
    // runs (null: none). Tools and tests follow the engine's order with it.
    using StepObserver = void (*)(const char* step, void* userData);
    static void SetStepObserver(StepObserver observer, void* userData);

    // ---- Process-wide values and services (services) ------------------

    static bool IsInitialized();
    // The per-frame "EnginePostUpdate" call.
    static void SetDoPostUpdateScriptCall(bool bEnabled);
    static bool IsPostUpdateScriptCallEnabled();
    static void SetInitialized(bool bInitialized);

    static void RequestRestart();
    static bool IsRestarting();
    static void ClearRestartRequest();

    // The command text the engine was started with (null when cleared).
    static void SetCommandText(const char* text);
    static const char* GetCommandText();
    static bool IsRunningFromCommandLine();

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

    // ---- Preferences and project start-up steps (services: EngineMounts.cpp) ----

    // Start-up steps: "<User>/" for the project name, "<Temp>/" and
    // "<DiskCache>/", "prefs.prop" read into the preferences, "<Project>"
    // with "project.prop" and its "project_*.prop" parents.
    static bool MountUserFolder();
    static bool MountTempFolders();
    static bool LoadPreferences();
    static bool MountProject();
    // Start-up step (app): the preference key callbacks in their fixed
    // order, the language, project adjustments and usage keys.
    static void RegisterPreferenceCallbacks();
    // "Project Name" of the preferences, else of "project_general.prop";
    // `out` keeps its value when none is found.
    static bool GetProjectName(String& out);
    // The first project name found, at most 55 bytes; empty until one is.
    static const char* GetProjectNameCached();

    // No tool database exists in this runtime.
    static bool IsToolDatabaseConnected() { return false; }
    static bool HasToolDatabaseConnection() { return false; }
    static void ToolDatabaseKeepAlive() {}
};
