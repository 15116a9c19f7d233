// The README's "Your first game", tried as a newcomer tries it: each step's
// source blocks written where it says, its commands run from the top of a
// fresh tree (the engine, the tool and the demo folder of this build standing
// in for the release tree's), its lines expected in the output, in order, and
// the pictures and sounds its commands ask for holding something.

#include "../platform/d3d9/PngReader.h"
#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct FirstGame {
    std::string mTitle;
    std::vector<std::pair<std::string, std::string>> mFiles;   // path, text
    std::string mCommands;
    std::vector<std::string> mExpectedLines;
};

// One step's fenced blocks: a block after a line "`<path>`:" is that file,
// the "sh" block the commands, the "text" block the output.
FirstGame ReadStep(const std::string& text) {
    FirstGame game;
    std::istringstream section(text);
    std::string line;
    std::getline(section, game.mTitle);
    std::string path;
    while (std::getline(section, line)) {
        if (line.size() > 3 && line.front() == '`' && line.ends_with("`:")) {
            path = line.substr(1, line.size() - 3);
            continue;
        }
        if (!line.starts_with("```"))
            continue;
        const std::string kind = line.substr(3);
        std::string block;
        while (std::getline(section, line) && !line.starts_with("```"))
            block += line + "\n";
        if (kind == "sh") {
            game.mCommands = block;
        } else if (kind == "text") {
            std::istringstream lines(block);
            while (std::getline(lines, line))
                game.mExpectedLines.push_back(line);
        } else if (!path.empty()) {
            game.mFiles.emplace_back(path, block);
        }
        path.clear();
    }
    return game;
}

// The section's steps, each under a "### " heading; a part without commands
// (the list of functions) is no step.
std::vector<FirstGame> ReadFirstGame(const std::string& readme) {
    std::vector<FirstGame> steps;
    const size_t start = readme.find("\n## Your first game\n");
    if (start == std::string::npos)
        return steps;
    const size_t end = std::min(readme.find("\n## ", start + 1), readme.size());
    for (size_t at = readme.find("\n### ", start); at < end;) {
        const size_t next = std::min(readme.find("\n### ", at + 1), end);
        FirstGame step = ReadStep(readme.substr(at + 1, next - at - 1));
        if (!step.mCommands.empty())
            steps.push_back(std::move(step));
        at = next;
    }
    return steps;
}

// The files a command line names after the option, as the shell passes them
// (plain words only).
std::vector<std::string> OptionFiles(const std::string& commands, const std::string& option) {
    std::vector<std::string> files;
    std::istringstream words(commands);
    for (std::string word; words >> word;) {
        std::string file;
        if (word == option && words >> file)
            files.push_back(file);
    }
    return files;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A PNG that decodes and holds more than one colour.
std::string PictureProblem(const std::string& path) {
    PngReader::Picture picture;
    const std::string error = PngReader::Read(ReadBytes(path), picture);
    if (!error.empty())
        return error;
    const bool bOneColour = std::all_of(picture.pixels.begin(), picture.pixels.end(),
                                        [&](const auto& pixel) { return pixel == picture.pixels.front(); });
    return bOneColour ? "one colour only" : "";
}

// A WAV whose samples after its 44-byte header are not all zero.
std::string SoundProblem(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.size() <= 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 36, bytes.begin() + 40) != "data")
        return "no WAV";
    const bool bSilent = std::all_of(bytes.begin() + 44, bytes.end(), [](uint8_t b) { return b == 0; });
    return bSilent ? "silent" : "";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(ReadmeFirstGame, RunsAsWritten) {
    std::ifstream file(ENGINE_README);
    std::stringstream readme;
    readme << file.rdbuf();
    const std::vector<FirstGame> steps = ReadFirstGame(readme.str());
    // Two scripts; then a boot script over the demo's scene, classes and sound.
    const size_t kSourceFiles[] = {2, 1};
    ASSERT_EQ(steps.size(), std::size(kSourceFiles));

    TempFolder tree;
    ASSERT_FALSE(tree.Create("first_game").empty());
    const std::string bin = std::filesystem::path(GAME_ENGINE_PROGRAM).parent_path().string() + "/";
    std::string environment = "cd '" + tree.Path() + "' || exit 99\n";
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = tree.Path() + "home/" + variable;
        std::filesystem::create_directories(folder);
        environment += std::string("export ") + variable + "='" + folder + "'\n";
    }
    const std::string guard =
        "timeout " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HangGuard(kRunGuard)).count()) + "s ";
    for (size_t i = 0; i < steps.size(); ++i) {
        const FirstGame& game = steps[i];
        SCOPED_TRACE(game.mTitle);
        EXPECT_EQ(game.mFiles.size(), kSourceFiles[i]);
        ASSERT_FALSE(game.mExpectedLines.empty());
        for (const auto& [path, text] : game.mFiles) {
            const std::filesystem::path target = tree.Path() + path;
            std::filesystem::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << text;
        }
        std::string commands = Replaced(game.mCommands, "build/release/bin/GameEngine", guard + bin + "GameEngine");
        commands = Replaced(commands, "build/release/bin/", bin);
        commands = Replaced(commands, "build/release/Games/Demo/", DEMO_GAME_FOLDER);
        const std::string scriptPath = tree.Path() + "commands.sh";
        std::ofstream(scriptPath) << environment << commands;

        FILE* const run = ::popen(("sh '" + scriptPath + "' 2>&1").c_str(), "r");
        ASSERT_NE(run, nullptr);
        std::string output;
        char buffer[4096];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, run)) > 0;)
            output.append(buffer, count);
        const int status = ::pclose(run);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        size_t from = 0;
        for (const std::string& line : game.mExpectedLines) {
            const size_t at = output.find(line + "\n", from);
            EXPECT_NE(at, std::string::npos) << "wanted, after what came before: " << line << "\nthe output:\n" << output;
            if (at != std::string::npos)
                from = at + line.size();
        }
        for (const std::string& picture : OptionFiles(game.mCommands, "--picture"))
            EXPECT_EQ(PictureProblem(tree.Path() + picture), "") << picture << "\n" << output;
        for (const std::string& sound : OptionFiles(game.mCommands, "--sound"))
            EXPECT_EQ(SoundProblem(tree.Path() + sound), "") << sound << "\n" << output;
    }
}

} // namespace
