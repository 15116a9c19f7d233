// The GameEngine executable: one copy per user and executable name runs; it
// plays the game in the folder named on its command line, headless. The
// command line and the folder are checked before the lock is taken, so a
// wrong start says what is wrong whether or not another copy runs.

#include "GameEngine/app/Application.h"
#include "GameEngine/audio/SoundMixCapture.h"
#include "GameEngine/services/CrashDumps.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/Galaxy.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/render/core/RenderPicture.h"

#include "Platform/win32/ConsoleOutput.h"
#include "Platform/win32/System.h"
#include "Platform/win32/UserFolders.h"
#include "Platform/win32/Win32Directory.h"
#include "Platform/window/Message.h"
#include "Platform/d3d9/Direct3D.h"

#include "Games/Demo/native/DemoScriptFunctions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUsage =
    "Usage: GameEngine [--new-game] [--picture <file>] [--sound <file>] <game folder>\n"
    "Plays the game whose content (\"_boot.lua\", \"_project.lua\", its resource\n"
    "descriptions and data) lies in the folder, headless, until the game quits.\n"
    "The user's data goes to $XDG_DATA_HOME/Quobrine Games/<folder name>/.\n"
    "One GameEngine runs at a time for each user.\n"
    "  --new-game        tell the game to begin its story anew rather than\n"
    "                    continue from a save (the game's scripts read it\n"
    "                    with IsNewGameRequested())\n"
    "  --picture <file>  draw the frames and leave the last presented one in\n"
    "                    the file as a PNG when the game ends; each scene the\n"
    "                    game opens leaves its last frame presented before\n"
    "                    the open scenes close beside it, in\n"
    "                    <stem>-<n>-<scene>.png, n counting the openings\n"
    "                    from 1 (demo.png: demo-1-harbour.png, ...)\n"
    "  --sound <file>    keep what the sound system mixes and leave it in the\n"
    "                    file as a 16-bit stereo 48 kHz WAV when the game ends\n"
    "SIGINT and SIGTERM end the game as closing its window does.\n";
const char* const kPictureOption = "--picture";
const char* const kSoundOption = "--sound";
const char* const kNewGameOption = "--new-game";
// Set to 1, the frames run as fast as they can rather than at the display's
// refresh rate (a benchmark of the whole executable).
const char* const kUnpacedVariable = "GAMEENGINE_UNPACED";

// A game that cannot start ends the process with this code; a wrong command
// line with kUsageExitCode; a second copy while one runs with
// kAlreadyRunningExitCode.
constexpr int kGameFailedExitCode = 1;
constexpr int kUsageExitCode = 2;
constexpr int kAlreadyRunningExitCode = 3;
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

// Whether a script file begins as the enciphered forms do ("\x1bLE").
bool IsEnciphered(const std::string& path) {
    char tag[3] = {};
    std::ifstream file(path, std::ios::binary);
    return file.read(tag, sizeof tag) && tag[0] == '\x1b' && tag[1] == 'L' && tag[2] == 'E';
}

// A folder whose resource descriptions are all plain text is a game's
// source, not a game: the line says how scripts are made, and names the
// built game of that name beside the executable where there is one.
bool CheckEnciphered(const std::string& folder, std::string& outProblem) {
    std::vector<Win32::DirectoryEntry> entries;
    Win32::DirectoryEnumerate(folder.c_str(), "*", entries);
    std::string plain;
    for (const Win32::DirectoryEntry& entry : entries) {
        if (!IsResourceDescription(entry))
            continue;
        if (IsEnciphered(folder + "/" + entry.mName))
            return true;
        if (plain.empty() || entry.mName < plain)
            plain = entry.mName;
    }
    outProblem = folder + ": its scripts are plain text (" + plain +
                 "); the engine runs enciphered scripts only: write each with encipher_script <source> <destination>";
    const std::string module = Win32::ModulePath();
    const size_t slash = module.find_last_of('/');
    std::string built;
    if (slash != std::string::npos &&
        Win32::GetFullPath((module.substr(0, slash) + "/../Games/" + Win32::PathFileName(folder)).c_str(), built) &&
        built != folder && Win32::FileGetAttributes(built.c_str()) != Win32::INVALID_FILE_ATTRIBUTES)
        outProblem += "; this looks like a game's source folder: play its built game, " + built;
    return false;
}

struct CommandLine {
    const char* mpFolder = nullptr;
    const char* mpPicture = nullptr;
    const char* mpSound = nullptr;
    bool mbNewGame = false;
    bool mbHelp = false;
};

// The file name after the option at argv[i] (i moves onto it); false with
// the problem when the option came before or no name follows.
bool TakeFileName(int argc, char** argv, int& i, const char*& out, std::string& outProblem) {
    const std::string option = argv[i];
    if (out) {
        outProblem = option + " is given twice";
        return false;
    }
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        outProblem = option + " needs a file name";
        return false;
    }
    out = argv[++i];
    return true;
}

// The options and the folder; false with the one line that says what is
// wrong with the command line.
bool ParseCommandLine(int argc, char** argv, CommandLine& out, std::string& outProblem) {
    for (int i = 1; i < argc; ++i) {
        const char* const argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            out.mbHelp = true;
        } else if (std::strcmp(argument, kPictureOption) == 0) {
            if (!TakeFileName(argc, argv, i, out.mpPicture, outProblem))
                return false;
        } else if (std::strcmp(argument, kSoundOption) == 0) {
            if (!TakeFileName(argc, argv, i, out.mpSound, outProblem))
                return false;
        } else if (std::strcmp(argument, kNewGameOption) == 0) {
            out.mbNewGame = true;
        } else if (argument[0] == '-') {
            outProblem = std::string("unknown option ") + argument;
            return false;
        } else if (out.mpFolder) {
            outProblem = std::string("one game folder only; \"") + argument + "\" is a second";
            return false;
        } else {
            out.mpFolder = argument;
        }
    }
    if (!out.mpFolder && !out.mbHelp) {
        outProblem = "no game folder given";
        return false;
    }
    return true;
}

// The folder a --picture or --sound file goes to must exist and be
// writable: a run that could not leave its file is refused before it plays.
bool CheckOutputFolder(const char* option, const char* file, std::string& outProblem) {
    if (!file)
        return true;
    const std::string path = file;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        outProblem = std::string(option) + " " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        outProblem = std::string(option) + " " + path + ": the folder " + folder + " cannot be written";
        return false;
    }
    return true;
}

// The first SIGINT or SIGTERM, on the signal thread: the game ends as when
// its window closes, through the normal shutdown.
void OnStopSignal(const char* signalName) {
    std::fprintf(stderr, "GameEngine: %s received; the game ends\n", signalName);
    ui::MessageQueue::PostQuit(0);
}

} // namespace

int main(int argc, char** argv) {
    CommandLine commandLine;
    std::string problem;
    if (!ParseCommandLine(argc, argv, commandLine, problem) ||
        (!commandLine.mbHelp && (!CheckOutputFolder(kPictureOption, commandLine.mpPicture, problem) ||
                                 !CheckOutputFolder(kSoundOption, commandLine.mpSound, problem)))) {
        std::fprintf(stderr, "GameEngine: %s\n%s", problem.c_str(), kUsage);
        return kUsageExitCode;
    }
    if (commandLine.mbHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Before any thread starts: every thread then leaves the stop signals
    // to the one that waits for them.
    if (!Win32::WatchStopSignals(&OnStopSignal))
        std::fputs("GameEngine: SIGINT and SIGTERM cannot be caught; they end the game at once\n", stderr);
    std::string gameFolder;
    if (!ResolveGameFolder(commandLine.mpFolder, gameFolder, problem) || !CheckEnciphered(gameFolder, problem)) {
        std::fprintf(stderr, "GameEngine: %s\n", problem.c_str());
        return kGameFailedExitCode;
    }
    // The preferences, saves, key store and crash dumps all live below it.
    if (Win32::GetWritableMakerDataFolder(Win32::kMakerFolderName, problem).empty()) {
        std::fprintf(stderr, "GameEngine: the user folder %s\n", problem.c_str());
        return kGameFailedExitCode;
    }
    // One copy per user and executable name: a second one says which lock
    // refused it. A lock that cannot be taken otherwise is reported and the
    // game runs without.
    const std::string modulePath = Win32::ModulePath();
    Win32::InstanceLockInfo lock;
    const Win32::InstanceLock lockState = modulePath.empty()
                                              ? Win32::InstanceLock::eAcquired
                                              : Win32::SingleInstance(Win32::PathFileName(modulePath), &lock);
    if (lockState == Win32::InstanceLock::eExists) {
        const std::string holder = lock.mHolder ? " (process " + std::to_string(lock.mHolder) + ")" : std::string();
        std::fprintf(stderr, "GameEngine: another GameEngine is running%s; its lock is %s\n", holder.c_str(),
                     lock.mPath.c_str());
        return kAlreadyRunningExitCode;
    }
    if (lockState == Win32::InstanceLock::eFailed)
        std::fprintf(stderr, "GameEngine: no single-instance lock: %s\n", lock.mProblem.c_str());
    EngineProcess::SetModulePath(modulePath.c_str());
    EngineProcess::SetGameFolder(gameFolder.c_str());
    EngineProcess::SetNewGameRequested(commandLine.mbNewGame);
    CrashDumps::Initialize();
    Galaxy::LoadClientCredentials();
    Application::SetConsoleEcho(true);
    // The demo's own functions, until the engine's save and load functions
    // replace them.
    RegisterDemoScriptFunctions();
    if (commandLine.mpPicture) {
        RenderPicture::SetPath(commandLine.mpPicture);
    }
    if (commandLine.mpSound)
        SoundMixCapture::SetPath(commandLine.mpSound);
    // The frames keep the display's pace, as on a desktop: a game waiting
    // for its story's next step leaves the processor to others.
    const char* const unpaced = std::getenv(kUnpacedVariable);
    d3d9::StandIn::SetDisplayPaced(!(unpaced && std::strcmp(unpaced, "1") == 0));
    // The engine runs no command from the process's command line.
    return GameEngine::ApplicationMain("");
}
