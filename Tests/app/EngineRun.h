#pragma once

// The GameEngine executable started as a player starts it: from a working
// folder, with the user's XDG folders under a home folder of the test's, its
// standard output and error together in one pipe that this side reads while
// the engine runs. Every wait takes a limit that is only a hang guard.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace EngineTest {

// The exit code of a run the engine ends with an error.
inline constexpr int kFailedExitCode = 1;

struct EngineRunResult {
    std::string mOutput;
    int mExitCode = -1;    // -1 when it did not exit by itself
    int mSignal = 0;       // the signal that ended it, else 0
    bool mbTimedOut = false;
};

struct EngineRunOptions {
    // The run cannot write where its user lacks the write bit, even when the
    // tests run as root (a user namespace takes root's override away).
    bool mbWithoutRootOverride = false;
};

class EngineRun {
public:
    using Options = EngineRunOptions;
    // The child's exit code when a run without root's write override finds
    // no user namespace to drop it in.
    static constexpr int kNoUserNamespaceExitCode = 126;

    // Starts GAME_ENGINE_PROGRAM with `arguments`; the XDG folders are
    // "data", "cache", "config" and "run" below `home` (made here).
    EngineRun(std::vector<std::string> arguments, const std::string& workingFolder, const std::string& home,
              Options options = {});
    // A run still going is killed.
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    bool IsStarted() const { return mPid > 0; }
    pid_t GetPid() const { return mPid; }
    // Reads until a complete line holding `text` has come; false when the
    // output ends or `limit` passes first.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds limit);
    bool Signal(int signalNumber) const;
    // Reads the rest of the output and waits for the end; a run still going
    // when `limit` passes is killed and counts as timed out.
    EngineRunResult Finish(std::chrono::milliseconds limit);
    const std::string& GetOutput() const { return mOutput; }

private:
    // One read of what is there, waiting at most until `deadline`; false
    // when the output ended or the deadline passed.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    pid_t mPid = -1;
    int mOutputPipe = -1;
    std::string mOutput;
    bool mbOutputEnded = false;
};

// The resource description of a game of the tests: the game folder itself
// is its one resource location.
inline const char* const kGameDescription = "local game = CreateResourceLocationConfiguration(\"Game\")\n"
                                            "game.enableMode = \"constant\"\n"
                                            "game.logicalDestination = \"<>\"\n"
                                            "RegisterResourceLocationConfiguration(game)\n";

// One game folder as a case builds it: files by name, scripts enciphered as
// the engine's own tool writes them.
class GameFolderBuilder {
public:
    explicit GameFolderBuilder(std::string root) : mRoot(std::move(root)) {}

    void File(const std::string& name, const std::string& bytes) const;
    void Script(const std::string& name, const std::string& source) const;
    // A game that would start: its description, and the given boot script.
    void Game(const std::string& folder, const std::string& boot) const {
        Script(folder + "_resgame.lua", kGameDescription);
        Script(folder + "_boot.lua", boot);
    }

private:
    std::string mRoot;
};

// A case's name as a test's name: what is no letter or digit becomes "_".
std::string CaseTestName(const char* caseName);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// How many lines hold `text`.
int CountLinesHolding(const std::string& output, const std::string& text);

} // namespace EngineTest
