/*
 * Drives the program from set-up to quit through flags private to this code. Run repeats a pass
 * until the quit flag is set: a game frame unless paused, platform and main-queue work, the system
 * cursor, a yield or a wait, then PumpMessages and the idle handlers. A failed frame, a restart, a
 * quit message, a stop signal or RequestQuit can set the flag, and the pass in progress still runs
 * to its end. Initialize and Shutdown switch a pair of state flags, so set-up can be done again
 * after a shutdown.
 */
#include "GameEngine/app/Application.h"

#include "GameEngine/services/CrashDumps.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Cursor.h"
#include "Platform/win32/ConsoleOutput.h"
#include "Platform/win32/Win32.h"
#include "Platform/window/Message.h"
#include "Platform/window/Window.h"

#include <vector>

namespace {

// While paused, a pass shorter than this sleeps.
constexpr double kPausedPassSeconds = 0.033;
constexpr uint32_t kPausedSleepMilliseconds = 30;

bool gbQuitRequested = false;
int32_t gExitCode = 0;
bool gbInitialized = false;
bool gbShutDown = false;
bool gbCursorShown = true;
int32_t gPumpDepth = 0;
bool gbConsoleEcho = false;
std::vector<Application::MessageFilter*> gFilters;
std::vector<Application::IdleHandler*> gIdleHandlers;
PerformanceTimer gPausedTimer;

// Each line reaches standard output as it ends (a pipe or a log file too).
void EchoLine(const TextBuffer::Line& line, void*) {
    Win32::WriteOutputLine(line.GetText());
}

bool IsRepeatedKeyDown(const ui::Message& message) {
    return (message.mId == ui::MessageId::KeyDown || message.mId == ui::MessageId::SystemKeyDown) &&
           (message.mLParam & ui::kKeyRepeatBit) != 0;
}

bool OfferToFilters(const ui::Message& message) {
    // Counts down from the end, 2, 1, 0 for three filters, so a filter added during a call is not
    // offered this message. The size is tested again at each step because a called filter can
    // change the list.
    for (size_t i = gFilters.size(); i-- > 0;) {
        if (i < gFilters.size() && gFilters[i] && gFilters[i]->PreTranslateMessage(message))
            return true;
    }
    return false;
}

// Shown unless the game window is active, cursor 0 lies inside it and the
// window asks for no system pointer.
bool WantsSystemCursor() {
    GameWindow* const window = GameWindow::Get();
    if (!window || !window->IsActive())
        return true;
    const Cursor* const cursor = Cursor::GetByIndex(0);
    if (!cursor)
        return true;
    const CursorPoint position = cursor->GetWindowPosition();
    const ViewportExtent area = GetRenderWindowSize();
    // The edges count as inside: in an area 800 wide, x from 0 to 800 leaves the choice to the
    // window, and 801 brings back the system cursor.
    if (position.mX < 0 || position.mX > area.mX || position.mY < 0 || position.mY > area.mY)
        return true;
    return window->GetShowSystemCursor() != 0;
}

bool IsGameOrApplicationActive() {
    const GameWindow* const window = GameWindow::Get();
    return (window && window->IsActive()) || GameWindow::IsApplicationActive();
}

void RunIdleHandlers() {
    // Goes by index and reads the size afresh, so a handler may register another from OnIdle; the
    // new one runs in the same pass.
    for (size_t i = 0; i < gIdleHandlers.size(); ++i) {
        if (gIdleHandlers[i])
            gIdleHandlers[i]->OnIdle();
    }
}

// Clears each matching slot and erases none, so the index of a loop running over the list stays
// valid. An entry registered twice is cleared in both places, and the loops skip null slots.
template <class T>
void RemoveEntry(std::vector<T*>& entries, T* entry) {
    for (T*& slot : entries) {
        if (slot == entry)
            slot = nullptr;
    }
}

} // namespace

bool Application::Initialize() {
    gbQuitRequested = false;
    // A repeated call while the application is set up only clears the quit flag; after Shutdown
    // the platform is asked again.
    if (gbInitialized && !gbShutDown)
        return true;
    // Timer resolution, COM, common controls and the window toolkit's module
    // have no counterpart here; the platform's permission does.
    if (QBPlatform* const platform = QBPlatform::Get()) {
        if (!platform->CheckParentalControls())
            return false;
    }
    gbInitialized = true;
    gbShutDown = false;
    return true;
}

void Application::Run() {
    gbQuitRequested = false;
    do {
        if (!GameEngine::IsPaused()) {
            if (!GameEngine::Loop())
                gbQuitRequested = true;
            else if (EngineProcess::IsRestarting() || EngineProcess::HasGameFailed())
                gbQuitRequested = true;
        }
        // Asked a second time, after Loop, so a frame that pauses the game gets the paused
        // handling in the same pass.
        if (GameEngine::IsPaused()) {
            RenderThread::EndFrame();
            if (gPausedTimer.Lap() < kPausedPassSeconds)
                Win32::Sleep(kPausedSleepMilliseconds);
        }
        if (QBPlatform* const platform = QBPlatform::Get())
            platform->Update();
        if (AsyncCallQueue* const calls = AsyncCallQueue::Get())
            calls->Drain(AsyncCallQueue::kMainQueue);
        const bool bWanted = WantsSystemCursor();
        if (bWanted != gbCursorShown)
            SetSystemCursorVisible(bWanted);
        // An active game only gives up its time slice, while an inactive one waits for a message.
        // A pending quit skips the wait, which could otherwise hold up the end of the loop.
        if (IsGameOrApplicationActive() || gbQuitRequested)
            Win32::Sleep(0);
        else
            ui::MessageQueue::WaitForMessage(-1);
        PumpMessages();
        RunIdleHandlers();
        // A stop request (SIGINT, SIGTERM) posts the quit message; this sees
        // one that a restart's shutdown dropped.
        if (Win32::GetStopSignal() != 0)
            gbQuitRequested = true;
    } while (!gbQuitRequested);
}

void Application::PumpMessages() {
    // A message handler that pumps again gets nothing, which keeps one message from being handled
    // inside another.
    if (gPumpDepth > 0)
        return;
    ++gPumpDepth;
    ui::Message message;
    while (ui::MessageQueue::Peek(message, true)) {
        if (IsRepeatedKeyDown(message))
            continue;
        if (!OfferToFilters(message))
            ui::MessageQueue::Dispatch(message);
        // Tested after the filters and the dispatch, so a filter that consumes the quit message
        // does not stop the quit. Messages behind it stay in the queue.
        if (message.mId == ui::MessageId::Quit) {
            gbQuitRequested = true;
            gExitCode = int32_t(message.mWParam);
            break;
        }
    }
    --gPumpDepth;
}

void Application::Shutdown() {
    if (gbShutDown)
        return;
    // The window toolkit's module and COM have no counterpart to undo here.
    gbInitialized = false;
    gbShutDown = true;
}

bool Application::IsInitialized() {
    return gbInitialized && !gbShutDown;
}

void Application::RequestQuit(int32_t exitCode) {
    gbQuitRequested = true;
    gExitCode = exitCode;
}

bool Application::IsQuitRequested() {
    return gbQuitRequested;
}

void Application::ClearQuit() {
    gbQuitRequested = false;
}

int32_t Application::GetExitCode() {
    return gExitCode;
}

void Application::AddMessageFilter(MessageFilter* filter) {
    gFilters.push_back(filter);
}

void Application::RemoveMessageFilter(MessageFilter* filter) {
    RemoveEntry(gFilters, filter);
}

void Application::AddIdleHandler(IdleHandler* handler) {
    gIdleHandlers.push_back(handler);
}

void Application::RemoveIdleHandler(IdleHandler* handler) {
    RemoveEntry(gIdleHandlers, handler);
}

void Application::SetSystemCursorVisible(bool bVisible) {
    gbCursorShown = bVisible;
    if (bVisible) {
        // ShowCursor moves a counter and returns its new value, so the call repeats until the
        // counter is no longer negative: from -2 it takes two calls, giving -1 and then 0.
        while (ui::Pointer::ShowCursor(true) < 0) {
        }
    } else {
        while (ui::Pointer::ShowCursor(false) > 0) {
        }
    }
}

bool Application::IsSystemCursorVisible() {
    return gbCursorShown;
}

void Application::SetConsoleEcho(bool bEcho) {
    gbConsoleEcho = bEcho;
    CrashDumps::SetConsoleEcho(bEcho);
}

void Application::AttachConsoleEcho() {
    if (!gbConsoleEcho)
        return;
    if (ConsoleBase* const console = ConsoleBase::GetConsole())
        console->AddListener(&EchoLine, nullptr);
}

