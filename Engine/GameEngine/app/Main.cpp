// The GameEngine executable: one copy per executable name runs; it plays the
// game in the folder named on its command line, headless.

#include "GameEngine/app/Application.h"
#include "GameEngine/services/CrashDumps.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"

#include "Platform/win32/System.h"

#include "Games/Demo/native/DemoScriptFunctions.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "Usage: GameEngine <game folder>\n"
    "Plays the game whose content (\"_boot.lua\", \"_project.lua\", its resource\n"
    "descriptions and data) lies in the folder, headless, until the game quits.\n"
    "The user's data goes to $XDG_DATA_HOME/Quobrine Games/<folder name>/.\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const std::string modulePath = Win32::ModulePath();
    // A second copy of the same executable leaves at once, silently; a lock
    // that cannot be taken otherwise is reported and the game runs without.
    std::string lockProblem;
    const Win32::InstanceLock lock =
        modulePath.empty() ? Win32::InstanceLock::eAcquired
                           : Win32::SingleInstance(Win32::PathFileName(modulePath), &lockProblem);
    if (lock == Win32::InstanceLock::eExists)
        return 0;
    if (lock == Win32::InstanceLock::eFailed)
        std::fprintf(stderr, "GameEngine: no single-instance lock: %s\n", lockProblem.c_str());
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    EngineProcess::SetModulePath(modulePath.c_str());
    EngineProcess::SetGameFolder(argv[1]);
    CrashDumps::Initialize();
    Application::SetConsoleEcho(true);
    // The demo's own functions, until the engine's save and load functions
    // replace them.
    RegisterDemoScriptFunctions();
    // The engine runs no command from the process's command line.
    return GameEngine::ApplicationMain("");
}
