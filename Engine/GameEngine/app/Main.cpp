// The GameEngine executable: one copy per executable name runs; it plays the
// game in the folder named on its command line, headless.

#include "GameEngine/app/Application.h"
#include "GameEngine/services/CrashDumps.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/Galaxy.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/render/core/RenderPicture.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include "Platform/win32/System.h"
#include "Platform/win32/Win32Directory.h"

#include "Games/Demo/native/DemoScriptFunctions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: GameEngine [--picture <file>] <game folder>\n"
    "Plays the game whose content (\"_boot.lua\", \"_project.lua\", its resource\n"
    "descriptions and data) lies in the folder, headless, until the game quits.\n"
    "The user's data goes to $XDG_DATA_HOME/Quobrine Games/<folder name>/.\n"
    "  --picture <file>  draw the frames, each mesh's bounds outlined, and\n"
    "                    leave the last presented one in the file as a PNG\n"
    "                    when the game ends\n";
const char* const kPictureOption = "--picture";

// A game that cannot start ends the process with this code; a wrong command
// line with kUsageExitCode.
constexpr int kGameFailedExitCode = 1;
constexpr int kUsageExitCode = 2;
const char* const kDescriptionPrefix = "_res";
const char* const kDescriptionExtension = ".lua";

bool IsResourceDescription(const Win32::DirectoryEntry& entry) {
    const std::string& name = entry.mName;
    const size_t prefix = std::strlen(kDescriptionPrefix);
    const size_t extension = std::strlen(kDescriptionExtension);
    // The prefix is matched without case, as the folder listing's "_res*"
    // does; the extension exactly, as the resource framer does.
    return !(entry.mAttributes & Win32::FILE_ATTRIBUTE_DIRECTORY) && name.size() >= prefix + extension &&
           std::equal(kDescriptionPrefix, kDescriptionPrefix + prefix, name.begin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }) &&
           name.compare(name.size() - extension, extension, kDescriptionExtension) == 0;
}

// The game folder named on the command line as its real path (so "." and a
// path ending in ".." name the folder itself), or the one line that says
// why it is no game. Only the folder's own files are read: a folder that is
// not a game is refused before anything walks below it.
bool ResolveGameFolder(const char* argument, std::string& outFolder, std::string& outProblem) {
    const uint32_t attributes = Win32::FileGetAttributes(argument);
    if (attributes == Win32::INVALID_FILE_ATTRIBUTES || !Win32::GetFullPath(argument, outFolder)) {
        outProblem = std::string(argument) + ": no such folder";
        return false;
    }
    if (!(attributes & Win32::FILE_ATTRIBUTE_DIRECTORY)) {
        outProblem = outFolder + ": not a folder; name the folder that holds the game";
        return false;
    }
    std::vector<Win32::DirectoryEntry> entries;
    if (!Win32::DirectoryEnumerate(outFolder.c_str(), "*", entries)) {
        outProblem = outFolder + ": the folder cannot be read";
        return false;
    }
    if (entries.empty()) {
        outProblem = outFolder + ": the folder is empty; it holds no game";
        return false;
    }
    for (const Win32::DirectoryEntry& entry : entries) {
        if (IsResourceDescription(entry))
            return true;
    }
    outProblem = outFolder + ": not a game: no resource description (_res*.lua) in the folder";
    return false;
}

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
    const char* folderArgument = nullptr;
    const char* picturePath = nullptr;
    bool bUsageError = false;
    for (int i = 1; i < argc && !bUsageError; ++i) {
        if (std::strcmp(argv[i], kPictureOption) == 0 && i + 1 < argc && !picturePath && argv[i + 1][0] != '\0')
            picturePath = argv[++i];
        else if (argv[i][0] != '-' && !folderArgument)
            folderArgument = argv[i];
        else
            bUsageError = true;
    }
    if (bUsageError || !folderArgument) {
        std::fputs(kUsage, stderr);
        return kUsageExitCode;
    }
    std::string gameFolder;
    std::string problem;
    if (!ResolveGameFolder(folderArgument, gameFolder, problem)) {
        std::fprintf(stderr, "GameEngine: %s\n", problem.c_str());
        return kGameFailedExitCode;
    }
    EngineProcess::SetModulePath(modulePath.c_str());
    EngineProcess::SetGameFolder(gameFolder.c_str());
    CrashDumps::Initialize();
    Galaxy::LoadClientCredentials();
    Application::SetConsoleEcho(true);
    // The demo's own functions, until the engine's save and load functions
    // replace them.
    RegisterDemoScriptFunctions();
    if (picturePath) {
        RenderPicture::SetPath(picturePath);
        RenderObject_Mesh::SetShowAllBounds(true);
    }
    // The engine runs no command from the process's command line.
    return GameEngine::ApplicationMain("");
}
