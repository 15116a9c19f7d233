#pragma once

// The application's drive: the restart loop, start-up and shutdown in their
// fixed orders, the application loop and the game frame. It stands above
// every subsystem; the process-wide values the subsystems read are
// EngineProcess's (services/EngineProcess.h). Main thread only unless a call
// says otherwise.

#include <cstdint>

class String;

class GameEngine {
public:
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
    // The frames in flight are drawn and the one the render thread holds is
    // let go, so no frame is shown again over an engine being torn down: the
    // game's last frame is what stays on screen and in the scene's picture.
    static void FinishLastFrames();

    // One game frame; false when the game window is gone or hidden.
    static bool Loop();
    // The frame's drawing step; true when a frame was drawn.
    static bool Rendering();
    // The frame's "Rendering" step as a whole: the drawing step with the
    // frame's own render-use stamp. Also run at once by the script `Render`.
    static bool RunRenderingStep();

    static void SetPaused(bool bPaused);
    static bool IsPaused();

    // The engine frame number, raised at the start of every frame.
    static uint32_t GetFrameNumber();
    // Frames whose drawing is skipped (the renderer's render delay):
    // raised to at least the value.
    static void RaiseRenderSkipCount(int32_t atLeast);
    static int32_t GetRenderSkipCount();

    // Script text boxes, shown by the next drawing step. Results: 0 waiting
    // or open, 1 confirmed (texts filled; the password box's password and
    // confirmation are wiped once handed out), 2 closed otherwise.
    static void RequestPasswordBox(const String& email, const String& message, bool bConfirm);
    static void RequestGenericTextBox(const String& text, const String& prompt);
    static int32_t GetPasswordBoxResult(String& email, String& password, String& confirmation);
    static int32_t GetGenericTextBoxResult(String& text);

    // Called with the name of every start-up, shutdown and frame step as it
    // runs (null: none). Tools and tests follow the engine's order with it.
    using StepObserver = void (*)(const char* step, void* userData);
    static void SetStepObserver(StepObserver observer, void* userData);

    // Start-up step: the preference key callbacks in their fixed
    // order, the language, the dialog trees when the preferences turn them
    // on, project adjustments and usage keys.
    static void RegisterPreferenceCallbacks();
};
