// What a game's scripts can call, against the source tree: every script
// function defined in the engine's sources is registered exactly once by the
// start-up registration of the library the executable links, and nothing is
// registered that no source defines. The sources are read as text, so a
// function that a file defines but no registration reaches is found whatever
// the linker kept.

#include "GameEngine/app/EngineScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Name -> the files that define it.
using Definitions = std::map<std::string, std::vector<std::string>>;

// The name of a `SCRIPT_FUNCTION(Name)` that starts the line after white
// space (spaces inside the parentheses allowed), or empty.
std::string DefinedName(const std::string& line) {
    static constexpr const char kWhite[] = " \t\n\v\f\r";
    static constexpr const char kMacro[] = "SCRIPT_FUNCTION(";
    size_t pos = line.find_first_not_of(kWhite);
    if (pos == std::string::npos || line.compare(pos, std::strlen(kMacro), kMacro) != 0)
        return {};
    pos = line.find_first_not_of(kWhite, pos + std::strlen(kMacro));
    size_t end = pos;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
        ++end;
    const size_t close = line.find_first_not_of(kWhite, end);
    if (pos == std::string::npos || end == pos || close == std::string::npos || line[close] != ')')
        return {};
    return line.substr(pos, end - pos);
}

// Definitions at the start of a line: `SCRIPT_FUNCTION(Name)`.
void ReadDefinitions(const std::filesystem::path& file, Definitions& definitions) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = DefinedName(line);
        if (!name.empty())
            definitions[name].push_back(file.string());
    }
}

Definitions ScanSources(const char* root, bool bRecursive) {
    Definitions definitions;
    const auto read = [&](const std::filesystem::directory_entry& entry) {
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            ReadDefinitions(entry.path(), definitions);
    };
    if (bRecursive) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            read(entry);
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(root))
            read(entry);
    }
    return definitions;
}

// Name -> how many times the registry holds it (globals and the "table"
// library alike).
std::map<std::string, int> RegisteredNames() {
    std::map<std::string, int> names;
    for (const ScriptCollection* collection : GetScriptCollections()) {
        for (size_t i = 0; i < collection->mCount; ++i)
            ++names[collection->mpFunctions[i].mpName];
    }
    return names;
}

TEST(ScriptFunctionRegistration, EveryDefinedFunctionIsRegisteredOnceAndNothingElse) {
    RegisterEngineScriptFunctions();
    RegisterEngineScriptFunctions();   // a second start-up changes nothing
    const Definitions engine = ScanSources(ENGINE_SCRIPT_SOURCE_DIR, true);
    // Functions this test program defines for its own tests may be
    // registered by them, once at most.
    const Definitions tests = ScanSources(ENGINE_SCRIPT_TEST_SOURCE_DIR, false);
    ASSERT_GT(engine.size(), 100u) << "the sources were not found at " << ENGINE_SCRIPT_SOURCE_DIR;
    const std::map<std::string, int> registered = RegisteredNames();

    for (const auto& [name, files] : engine) {
        const auto found = registered.find(name);
        const int count = found == registered.end() ? 0 : found->second;
        EXPECT_EQ(count, 1) << name << " defined in " << files.front() << " (" << files.size() << " definitions)";
    }
    for (const auto& [name, count] : registered) {
        if (engine.count(name))
            continue;
        const bool bTestFunction = tests.count(name) != 0;
        EXPECT_TRUE(bTestFunction) << name << " is registered but no source defines it";
        if (bTestFunction) {
            EXPECT_EQ(count, 1) << name;
        }
    }
}

}  // namespace
