// The README's "Your first game", tried as a newcomer tries it: its source
// blocks written where it says, its commands run from the top of a fresh
// tree (the engine and the tool of this build standing in for the release
// tree's), and its lines expected in the output, in order.

#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct FirstGame {
    std::vector<std::pair<std::string, std::string>> mFiles;   // path, text
    std::string mCommands;
    std::vector<std::string> mExpectedLines;
};

// The section's fenced blocks: a block after a line "`<path>`:" is that
// file, the "sh" block the commands, the "text" block the output.
FirstGame ReadFirstGame(const std::string& readme) {
    FirstGame game;
    const size_t start = readme.find("\n## Your first game\n");
    if (start == std::string::npos)
        return game;
    const size_t end = readme.find("\n## ", start + 1);
    std::istringstream section(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string line;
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

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(ReadmeFirstGame, RunsAsWritten) {
    std::ifstream file(ENGINE_README);
    std::stringstream readme;
    readme << file.rdbuf();
    const FirstGame game = ReadFirstGame(readme.str());
    ASSERT_EQ(game.mFiles.size(), 2u) << "the resource description and the boot script";
    ASSERT_FALSE(game.mCommands.empty());
    ASSERT_FALSE(game.mExpectedLines.empty());

    TempFolder tree;
    ASSERT_FALSE(tree.Create("first_game").empty());
    for (const auto& [path, text] : game.mFiles) {
        const std::filesystem::path target = tree.Path() + path;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << text;
    }
    const std::string bin = std::filesystem::path(GAME_ENGINE_PROGRAM).parent_path().string() + "/";
    std::string script = "cd '" + tree.Path() + "' || exit 99\n";
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = tree.Path() + "home/" + variable;
        std::filesystem::create_directories(folder);
        script += std::string("export ") + variable + "='" + folder + "'\n";
    }
    std::string commands = Replaced(game.mCommands, "build/release/bin/GameEngine", "timeout " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HangGuard(kRunGuard)).count()) + "s " + bin + "GameEngine");
    commands = Replaced(commands, "build/release/bin/", bin);
    const std::string scriptPath = tree.Path() + "commands.sh";
    std::ofstream(scriptPath) << script << commands;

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
}

} // namespace
