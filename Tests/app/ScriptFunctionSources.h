#pragma once

// The script functions a source tree defines, read as text: every
// `SCRIPT_FUNCTION(Name)` that starts a line, with its file, the comment
// lines just above it and its body.

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

struct ScriptFunctionSource {
    std::string mFile;
    std::string mComment;   // the comment lines above, joined by spaces
    std::string mBody;      // from the definition's line to its closing brace
};

// Name -> its definitions.
using ScriptFunctionSources = std::map<std::string, std::vector<ScriptFunctionSource>>;

// The name of a `SCRIPT_FUNCTION(Name)` that starts the line after white
// space (spaces inside the parentheses allowed), or empty.
inline std::string DefinedScriptFunctionName(const std::string& line) {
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

inline void ReadScriptFunctionSources(const std::filesystem::path& file, ScriptFunctionSources& sources) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string name = DefinedScriptFunctionName(lines[i]);
        if (name.empty())
            continue;
        ScriptFunctionSource source{file.string(), {}, {}};
        for (size_t above = i; above > 0;) {
            const std::string& line = lines[--above];
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, 2, "//") != 0)
                break;
            const size_t text = line.find_first_not_of(" \t", start + 2);
            source.mComment = (text == std::string::npos ? std::string() : line.substr(text)) +
                              (source.mComment.empty() ? "" : " " + source.mComment);
        }
        // A body on the definition's line, or down to the brace that starts a line.
        const bool bOneLine = lines[i].find('{') != std::string::npos && lines[i].ends_with("}");
        for (size_t j = i; j < lines.size(); ++j) {
            source.mBody += lines[j] + "\n";
            if (bOneLine || (j > i && lines[j].starts_with("}")))
                break;
        }
        sources[name].push_back(std::move(source));
    }
}

inline ScriptFunctionSources ScanScriptFunctionSources(const char* root, bool bRecursive) {
    ScriptFunctionSources sources;
    const auto read = [&](const std::filesystem::directory_entry& entry) {
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            ReadScriptFunctionSources(entry.path(), sources);
    };
    if (bRecursive) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            read(entry);
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(root))
            read(entry);
    }
    return sources;
}
