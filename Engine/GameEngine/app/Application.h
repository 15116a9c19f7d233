#pragma once

// The application around the game: its set-up, the loop that runs one game
// frame after another, the message pump with its pre-translate filters and
// idle handlers, and the system cursor. Main thread only.

#include <cstdint>

namespace ui {
struct Message;
}

class Application {
public:
    // Offered every message before it is dispatched; non-zero consumes it.
    class MessageFilter {
    public:
        virtual ~MessageFilter() = default;
        virtual bool PreTranslateMessage(const ui::Message& message) = 0;
    };
    class IdleHandler {
    public:
        virtual ~IdleHandler() = default;
        virtual void OnIdle() = 0;
    };

    // False when the platform does not allow the game to run.
    static bool Initialize();
    // Runs passes until the quit flag is set.
    static void Run();
    // One pass of the message pump; nothing when called from inside it.
    static void PumpMessages();
    static void Shutdown();

    static bool IsInitialized();
    static void RequestQuit(int32_t exitCode);
    static bool IsQuitRequested();
    static void ClearQuit();
    // The quit message's exit code.
    static int32_t GetExitCode();

    // Filters run last-registered first; idle handlers in order. Removal
    // leaves an empty entry, so a handler may remove itself while called.
    static void AddMessageFilter(MessageFilter* filter);
    static void RemoveMessageFilter(MessageFilter* filter);
    static void AddIdleHandler(IdleHandler* handler);
    static void RemoveIdleHandler(IdleHandler* handler);

    // Shows or hides the system cursor at once and records the state.
    static void SetSystemCursorVisible(bool bVisible);
    static bool IsSystemCursorVisible();

    // Console lines are also written to standard output (headless runs).
    static void SetConsoleEcho(bool bEcho);
    // Adds the echo to a console made by the engine's start-up.
    static void AttachConsoleEcho();
};
