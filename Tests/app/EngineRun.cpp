/*
 * Runs the engine program as a child process, gathers what it prints and reports how it ended. The
 * constructor forks and keeps the read end of one pipe; WaitForLine and Finish both draw from it
 * through ReadSome, which appends to one shared buffer, so nothing read by one is lost to the
 * other. Finish also reaps the child. The remaining functions fill game folders on disk and split
 * text into lines.
 */
#include "EngineRun.h"

#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/script/ScriptManager.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace EngineTest {

EngineRun::EngineRun(std::vector<std::string> arguments, const std::string& workingFolder, const std::string& home,
                     Options options) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        // A run paces its frames as a player's does, whatever the tests were
        // started with.
        if (std::strncmp(*entry, "XDG_", 4) != 0 && std::strncmp(*entry, "GAMEENGINE_UNPACED=", 19) != 0)
            variables.emplace_back(*entry);
    }
    const std::map<std::string, std::string> userFolders = {
        {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_RUNTIME_DIR", "run"}};
    // The names are joined without a separator, so `home` must end in a slash: "/tmp/h/" and
    // "data" give "/tmp/h/data".
    for (const auto& [variable, folder] : userFolders) {
        std::filesystem::create_directories(home + folder);
        variables.push_back(variable + "=" + home + folder);
    }
    // These point into the strings' own buffers, so `variables` must not change between here and
    // execve; the closing null ends the list.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = GAME_ENGINE_PROGRAM;
    std::vector<char*> commandLine = {program.data()};
    for (std::string& argument : arguments)
        commandLine.push_back(argument.data());
    commandLine.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return;
    mPid = ::fork();
    if (mPid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        // Root inside a new user namespace has no override over files whose owners are not mapped
        // into it. A refused unshare gets its own exit code, so that a test can tell it from an
        // engine failure.
        if (options.mbWithoutRootOverride && ::geteuid() == 0 && ::unshare(CLONE_NEWUSER) != 0)
            ::_exit(kNoUserNamespaceExitCode);
        // execve returns only on failure, so 127 means that the working folder could not be
        // entered or the program not started. _exit skips the exit handlers and buffered output
        // copied from the parent.
        if (::chdir(workingFolder.c_str()) == 0)
            ::execve(program.c_str(), commandLine.data(), environment.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (mPid < 0)
        ::close(pipeEnds[0]);
    else
        mOutputPipe = pipeEnds[0];
}

EngineRun::~EngineRun() {
    // Still positive only while Finish has not reaped the child; the wait after the kill leaves no
    // zombie.
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }
    if (mOutputPipe >= 0)
        ::close(mOutputPipe);
}

bool EngineRun::ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (mOutputPipe < 0 || mbOutputEnded)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd readable{mOutputPipe, POLLIN, 0};
    // A poll that times out or is interrupted also returns true: the caller comes round again, and
    // the check of the time left decides.
    if (::poll(&readable, 1, int(left.count())) <= 0)
        return true;
    char buffer[4096];
    const ssize_t count = ::read(mOutputPipe, buffer, sizeof buffer);
    if (count <= 0) {
        mbOutputEnded = true;
        return false;
    }
    mOutput.append(buffer, size_t(count));
    return true;
}

// Searches all the output since the start, so a line that came before the call is found at once.
// With "ready\nload" read so far, just "ready" is searched.
bool EngineRun::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Only complete lines count: the text up to the last line end.
        const size_t end = mOutput.rfind('\n');
        if (end != std::string::npos && CountLinesHolding(mOutput.substr(0, end), text) > 0)
            return true;
        if (!ReadSome(deadline))
            return false;
    }
}

bool EngineRun::Signal(int signalNumber) const { return mPid > 0 && ::kill(mPid, signalNumber) == 0; }

EngineRunResult EngineRun::Finish(std::chrono::milliseconds limit) {
    EngineRunResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    if (mPid <= 0)
        return result;
    if (!mbOutputEnded) {
        result.mbTimedOut = true;
        ::kill(mPid, SIGKILL);
    }
    int status = 0;
    if (::waitpid(mPid, &status, 0) == mPid && !result.mbTimedOut) {
        if (WIFEXITED(status))
            result.mExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.mSignal = WTERMSIG(status);
    }
    // Once reaped, the id may belong to another process: from here Signal and the destructor leave
    // it alone, and a further Finish returns an empty result.
    mPid = -1;
    result.mOutput = mOutput;
    return result;
}

void GameFolderBuilder::File(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = mRoot + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void GameFolderBuilder::Script(const std::string& name, const std::string& source) const {
    Blowfish::InitSharedKey();
    const std::vector<uint8_t> bytes = ScriptManager::EncipherScript(source.data(), source.size());
    File(name, std::string(bytes.begin(), bytes.end()));
}

// "a\n\nb" gives "a", "" and "b"; a closing line end adds no empty line, so "a\n" gives just "a".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

int CountLinesHolding(const std::string& output, const std::string& text) {
    int count = 0;
    for (const std::string& line : Lines(output))
        count += line.find(text) != std::string::npos;
    return count;
}

std::string CaseTestName(const char* caseName) {
    std::string name;
    for (const char* c = caseName; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

} // namespace EngineTest
