// The restart loop and the engine run.

#include "GameEngine/app/Application.h"
#include "GameEngine/app/EngineCommands.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/QBPlatform.h"

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/ConsoleOutput.h"
#include "Platform/win32/System.h"
#include "Platform/win32/Win32.h"

namespace {

const char* const kBootScript = "_boot.lua";
const char* const kMakerCaption = "Quobrine Games";
const char* const kApplicationFailed = "The application failed to intialize.";
const char* const kCommandLineError = "Command Line Error";
const char* const kRunCommand = "Run ";
constexpr int kShutdownEventLine = 3161;
// The run result of a game whose project or main script failed.
constexpr int kGameFailedRunResult = 1;
const Symbol kEngineShutdownEvent("Engine Shutdown");
// A command run on its own thread gets a main thread's stack.
constexpr size_t kCommandThreadStackSize = 8u << 20;

int gRunResult = 0;

void LogEngineShutdown() {
    EventLogger::BeginEvent("GameEngine", kShutdownEventLine);
    EventLogger::AddIntValue(kEngineShutdownEvent, uint64_t(int64_t(FrameTimer::GetGameTime())), 10, 2);
    EventLogger::EndEvent();
}

// A command text handed to the run: "Run " runs at once; another command
// runs, its first output word decides the run's result, and the window
// stays hidden.
int HandleCommandText(const char* text, bool& bShowWindow) {
    if (String(text) == kRunCommand)
        return 0;
    bShowWindow = false;
    if (String(text).size() <= 1)
        return 0;
    DCArray<String> output;
    if (!EngineCommands::ExecuteCommandText(text, output))
        Win32::MessageBox(text, kCommandLineError);
    if (output.GetSize() > 0)
        return output[0] == "false" ? 1 : 0;
    return 0;
}

// A boot script no location holds because descriptions above failed is
// not looked for: its "cannot read" would hide what is wrong.
bool BootScriptReachable() {
    const ResourceFramer* const framer = ResourceFramer::Get();
    const int32_t failed = framer ? framer->GetFailedDescriptionCount() : 0;
    if (failed == 0 || ScriptManager::HasScriptFile(String(kBootScript)))
        return true;
    ConsolePrintf("%s was not run: no location holds it, as %d resource description%s above did not load\n",
                  kBootScript, int(failed), failed == 1 ? "" : "s");
    EngineProcess::SetGameFailed(true);
    return false;
}

} // namespace

int GameEngine::ApplicationMain(const char* commandLine) {
    for (;;) {
        Thread::GetCurrentContext();
        gRunResult = 0;
        // A project script that failed leaves nothing to run.
        if (Startup(commandLine) && !EngineProcess::HasGameFailed() && BootScriptReachable()) {
            ScriptManager::SetNextScript(String(kBootScript), false);
            EngineProcess::SetCommandText(nullptr);
            gRunResult = Run();
        }
        if (EngineProcess::HasGameFailed()) {
            EngineProcess::ClearRestartRequest();
            gRunResult = kGameFailedRunResult;
        }
        // A stop request (SIGINT, SIGTERM) ends the process after this run.
        if (Win32::GetStopSignal() != 0)
            EngineProcess::ClearRestartRequest();
        if (!EngineProcess::IsRestarting())
            LogEngineShutdown();
        Shutdown();
        if (!EngineProcess::IsRestarting())
            return gRunResult;
        Application::ClearQuit();
    }
}

bool GameEngine::Startup(const char* commandLine) {
    EngineProcess::AddBuildVersionInfo(EngineProcess::MakeBuildVersionText().c_str());
    if (!EngineProcess::IsInitialized())
        EngineProcess::SetInitialized(Initialize(commandLine));
    EngineProcess::ClearRestartRequest();
    return EngineProcess::IsInitialized();
}

int GameEngine::Run() {
    if (!Application::Initialize()) {
        Win32::MessageBox(kApplicationFailed, kMakerCaption);
        return 1;
    }
    int result = 0;
    bool bShowWindow = true;
    if (const char* const text = EngineProcess::GetCommandText(); text && *text)
        result = HandleCommandText(text, bShowWindow);
    GameWindow* const window = GameWindow::Get();
    if (window && bShowWindow)
        window->Show(1);
    Application::Run();
    // Before the scripts and scenes start to go.
    FinishLastFrames();
    // Stopping the scripts closes the Lua state: the script's shutdown
    // callback runs first, or engine shutdown would find no state to call.
    EngineProcess::CallShutdownCallback();
    Subtitle::Shutdown();
    ScriptManager::Shutdown();
    Scene::CloseAll();
    if (!EngineProcess::IsRestarting())
        GameWindow::Destroy();
    return result;
}

int GameEngine::RunCommandText(const char* text) {
    const bool bOwnThread = EngineCommands::CommandRunsOnOwnThread(text);
    EngineProcess::SetCommandText(text);
    if (!bOwnThread)
        return Run();
    const Win32::HANDLE runner = Win32::CreateThread(
        kCommandThreadStackSize, [](void*) -> uint32_t { return uint32_t(GameEngine::Run()); }, nullptr, 0, nullptr);
    if (!runner) {
        Win32::MessageBox(kApplicationFailed, kMakerCaption);
        Win32::FatalExit(1);
    }
    Win32::WaitForSingleObject(runner, Win32::INFINITE);
    Win32::CloseHandle(runner);
    return 0;
}
