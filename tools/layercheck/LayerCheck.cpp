// Checks every #include and a few identifiers of the engine's sources against
// the layering the build declares:
// - every include is resolved to the file it names, as the compiler finds it
//   (a quoted name beside the including file first, then from Engine/ and
//   from the root); a file of target T includes headers of T and of the
//   targets T depends on (transitively), nothing else; a header of the tree
//   that no target owns, a name with "..", and an include the check cannot
//   read (a macro) are refused;
// - a call passes at most two bare true/false arguments: more take named
//   flags;
// - the Lua C API is used only in the script layer (and by the files of the
//   allow-list, which only shrinks);
// - POSIX headers, <filesystem>, <thread> and std::filesystem, std::thread,
//   std::this_thread are used only in the platform layer.
//
// layercheck <target map> <source root> [<Lua allow-list>]
// layercheck --chain <target map> <README>
// The map has one line per target: name, folder or file (relative to the
// root), then the engine targets it depends on; CMake writes it at configure
// time. The second form checks the README's dependency list against it.
// Every problem is printed as "file:line: message"; the exit code is 1 when
// there is any.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kScriptFolder = "Engine/GameEngine/script/";
const char* const kPlatformFolder = "Engine/Platform/";

constexpr std::string_view kLuaHeaders[] = {"lua.hpp", "lua.h", "lauxlib.h", "lualib.h"};
constexpr std::string_view kLuaPrefixes[] = {"lua_", "luaL_", "LUA_"};
// Headers of the operating system: whole names, and folders ("sys/").
constexpr std::string_view kPosixHeaders[] = {
    "aio.h", "arpa/", "csignal", "dirent.h", "dlfcn.h", "execinfo.h", "fcntl.h", "filesystem", "fnmatch.h",
    "ftw.h", "glob.h", "grp.h", "iconv.h", "ifaddrs.h", "langinfo.h", "libgen.h", "linux/", "mqueue.h", "net/",
    "netdb.h", "netinet/", "poll.h", "pthread.h", "pwd.h", "sched.h", "semaphore.h", "signal.h", "spawn.h",
    "strings.h", "sys/", "syslog.h", "termios.h", "thread", "ucontext.h", "unistd.h", "utime.h", "wordexp.h"};
constexpr std::string_view kStdPlatformNames[] = {"filesystem", "thread", "this_thread", "jthread"};

struct Target {
    std::string mName;
    // Relative to the root: a folder with a trailing "/", or one file (an
    // executable's main file in a library's folder).
    std::string mFolder;
    std::vector<std::string> mDeps;

    bool Owns(const std::string& relative) const {
        return mFolder.back() == '/' ? relative.compare(0, mFolder.size(), mFolder) == 0 : relative == mFolder;
    }
};

// A folder is named without an extension; anything else names one file.
bool NamesFile(const std::string& path) { return fs::path(path).has_extension(); }

struct Problems {
    int mCount = 0;
    void Report(const std::string& file, size_t line, const std::string& message) {
        std::printf("%s:%zu: %s\n", file.c_str(), line, message.c_str());
        ++mCount;
    }
};

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ' that follows the digits of a number separates them (1'000).
bool IsDigitSeparator(const std::string& text, size_t quote) {
    size_t start = quote;
    while (start > 0 && (IsIdentifierChar(text[start - 1]) || text[start - 1] == '\''))
        --start;
    return start < quote && text[start] >= '0' && text[start] <= '9';
}

// The text with comments and string and character literals turned into
// spaces; line breaks and columns stay where they were.
std::string BlankCommentsAndLiterals(const std::string& text) {
    std::string out = text;
    auto blank = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < out.size(); ++i)
            if (out[i] != '\n')
                out[i] = ' ';
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        size_t end = i + 1;
        if (c == '/' && next == '/') {
            end = std::min(text.find('\n', i), text.size());
        } else if (c == '/' && next == '*') {
            const size_t close = text.find("*/", i + 2);
            end = close == std::string::npos ? text.size() : close + 2;
        } else if (c == '"' && i > 0 && text[i - 1] == 'R' && (i < 2 || !IsIdentifierChar(text[i - 2]) ||
                                                                std::string_view("8uUL").find(text[i - 2]) != std::string_view::npos)) {
            const size_t open = text.find('(', i);
            std::string close(")");
            close.append(text, i + 1, open - i - 1).append("\"");
            const size_t found = open == std::string::npos ? open : text.find(close, open);
            end = found == std::string::npos ? text.size() : found + close.size();
        } else if (c == '"' || (c == '\'' && !IsDigitSeparator(text, i))) {
            end = i + 1;
            while (end < text.size() && text[end] != c && text[end] != '\n')
                end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
        } else {
            i = end;
            continue;
        }
        blank(i, end);
        i = end;
    }
    return out;
}

class LayerCheck {
public:
    bool ReadMap(const fs::path& path);
    int CheckChain(const fs::path& readme);
    void CheckLayoutTable(const fs::path& readme);
    void ReadLuaAllowList(const fs::path& path);
    int Run(const fs::path& root);

private:
    const Target* OwnerOf(const std::string& relative) const;
    const std::set<std::string>& Reachable(const std::string& name);
    std::vector<std::string> FilesToCheck(const fs::path& root) const;
    void CheckFile(const fs::path& root, const std::string& relative);
    std::string ResolveInclude(const fs::path& root, const std::string& file, const std::string& header,
                               bool bQuoted) const;
    void CheckInclude(const fs::path& root, const std::string& file, size_t line, const Target& owner,
                      std::string_view header, bool bQuoted);
    void CheckIdentifiers(const std::string& file, size_t line, const Target& owner, std::string_view code);
    void CheckBareFlags(const std::string& file, const std::string& code);
    void ReportLua(const std::string& file, size_t line, const std::string& message);

    std::vector<Target> mTargets;
    // The source root with its links resolved, which resolved includes are
    // made relative to.
    fs::path mRealRoot;
    std::map<std::string, std::set<std::string>> mReachable;
    std::set<std::string> mLuaAllowList;
    Problems mProblems;
    // Per file: the Lua C API is allowed (script layer), allowed by the
    // allow-list (a use is noted, not reported) or refused.
    enum class LuaUse { eAllowed, eListed, eRefused } mLuaUse = LuaUse::eRefused;
    bool mbLuaUsed = false;
    bool mbPlatform = false;
};

bool LayerCheck::ReadMap(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Target target;
        if (!(words >> target.mName >> target.mFolder))
            continue;
        if (target.mFolder.back() != '/' && !NamesFile(target.mFolder))
            target.mFolder += '/';
        for (std::string dep; words >> dep;)
            target.mDeps.push_back(dep);
        mTargets.push_back(std::move(target));
    }
    // Deepest folder first, so a nested target (or a file's) owns its own files.
    std::sort(mTargets.begin(), mTargets.end(),
              [](const Target& a, const Target& b) { return a.mFolder.size() > b.mFolder.size(); });
    return !mTargets.empty();
}

void LayerCheck::ReadLuaAllowList(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty() && line[0] != '#')
            mLuaAllowList.insert(line);
    }
}

const Target* LayerCheck::OwnerOf(const std::string& relative) const {
    for (const Target& target : mTargets)
        if (target.Owns(relative))
            return &target;
    return nullptr;
}

const std::set<std::string>& LayerCheck::Reachable(const std::string& name) {
    const auto found = mReachable.find(name);
    if (found != mReachable.end())
        return found->second;
    std::set<std::string> reachable{name};
    std::vector<std::string> pending{name};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        for (const Target& target : mTargets)
            if (target.mName == current)
                for (const std::string& dep : target.mDeps)
                    if (reachable.insert(dep).second)
                        pending.push_back(dep);
    }
    return mReachable[name] = std::move(reachable);
}

// The file an include names, relative to the root, or "" for a header from
// outside the tree (the system's, a library's). The include roots are the
// engine's (Engine/) and the root itself, where the demo's own code lives.
std::string LayerCheck::ResolveInclude(const fs::path& root, const std::string& file, const std::string& header,
                                       bool bQuoted) const {
    std::vector<fs::path> candidates;
    if (bQuoted)
        candidates.push_back(root / fs::path(file).parent_path() / header);
    candidates.push_back(root / "Engine" / header);
    candidates.push_back(root / header);
    std::error_code error;
    for (const fs::path& candidate : candidates) {
        if (!fs::is_regular_file(candidate, error))
            continue;
        // Links are followed: a header is judged by where it really lies.
        const fs::path real = fs::canonical(candidate, error);
        if (error)
            continue;
        const fs::path relative = real.lexically_relative(mRealRoot);
        if (relative.empty() || *relative.begin() == "..")
            return "";
        return relative.generic_string();
    }
    return "";
}

void LayerCheck::CheckInclude(const fs::path& root, const std::string& file, size_t line, const Target& owner,
                              std::string_view header, bool bQuoted) {
    const std::string name(header);
    const std::string shown = bQuoted ? "\"" + name + "\"" : "<" + name + ">";
    for (const fs::path& part : fs::path(name))
        if (part == "..") {
            mProblems.Report(file, line, owner.mName + " includes " + shown +
                                             " through \"..\": name a header from its target's folder");
            return;
        }
    const std::string resolved = ResolveInclude(root, file, name, bQuoted);
    if (resolved.empty()) {
        // A header from outside the tree, however it is quoted.
        if (std::find(std::begin(kLuaHeaders), std::end(kLuaHeaders), header) != std::end(kLuaHeaders))
            ReportLua(file, line, owner.mName + " includes " + shown + " outside the script layer");
        if (!mbPlatform)
            for (std::string_view posix : kPosixHeaders)
                if (posix.back() == '/' ? StartsWith(header, posix) : header == posix)
                    mProblems.Report(file, line, owner.mName + " includes " + shown + " outside the platform layer");
        return;
    }
    const Target* const other = OwnerOf(resolved);
    if (!other)
        mProblems.Report(file, line, owner.mName + " includes " + resolved + ", which belongs to no engine target");
    else if (!Reachable(owner.mName).count(other->mName))
        mProblems.Report(file, line, owner.mName + " includes " + resolved + " of " + other->mName +
                                         ", which it does not depend on");
}

void LayerCheck::CheckIdentifiers(const std::string& file, size_t line, const Target& owner, std::string_view code) {
    // One report of each kind per line.
    bool bLuaReported = false;
    bool bPlatformReported = false;
    for (size_t i = 0; i < code.size();) {
        if (!IsIdentifierChar(code[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && IsIdentifierChar(code[end]))
            ++end;
        const std::string_view word = code.substr(i, end - i);
        for (std::string_view prefix : kLuaPrefixes)
            if (!bLuaReported && StartsWith(word, prefix)) {
                ReportLua(file, line, owner.mName + " uses the Lua C API (" + std::string(word) +
                                          ") outside the script layer");
                bLuaReported = true;
            }
        if (!mbPlatform && !bPlatformReported && word == "std") {
            size_t at = code.find_first_not_of(" \t", end);
            if (at != std::string_view::npos && code.substr(at, 2) == "::") {
                at = code.find_first_not_of(" \t", at + 2);
                size_t nameEnd = at;
                while (nameEnd < code.size() && IsIdentifierChar(code[nameEnd]))
                    ++nameEnd;
                const std::string_view name = at == std::string_view::npos ? "" : code.substr(at, nameEnd - at);
                if (std::find(std::begin(kStdPlatformNames), std::end(kStdPlatformNames), name) !=
                    std::end(kStdPlatformNames)) {
                    mProblems.Report(file, line,
                                     owner.mName + " uses std::" + std::string(name) + " outside the platform layer");
                    bPlatformReported = true;
                }
            }
        }
        i = end;
    }
}

// Calls (and constructions) whose arguments include three or more bare
// true/false: each is reported once, at the line of its "(".
void LayerCheck::CheckBareFlags(const std::string& file, const std::string& code) {
    constexpr int kMostBareFlags = 2;
    for (size_t open = code.find('('); open != std::string::npos; open = code.find('(', open + 1)) {
        int depth = 0;
        int bare = 0;
        size_t argumentStart = open + 1;
        auto countArgument = [&](size_t end) {
            std::string_view argument = std::string_view(code).substr(argumentStart, end - argumentStart);
            const size_t first = argument.find_first_not_of(" \t\r\n");
            const size_t last = argument.find_last_not_of(" \t\r\n");
            if (first != std::string_view::npos)
                argument = argument.substr(first, last - first + 1);
            if (argument == "true" || argument == "false")
                ++bare;
        };
        size_t i = open + 1;
        for (; i < code.size(); ++i) {
            const char c = code[i];
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if ((c == ')' || c == ']' || c == '}') && depth > 0)
                --depth;
            else if (c == ')' || c == ']' || c == '}' || c == ';')
                break;
            else if (c == ',' && depth == 0) {
                countArgument(i);
                argumentStart = i + 1;
            }
        }
        if (i < code.size() && code[i] == ')')
            countArgument(i);
        if (bare > kMostBareFlags)
            mProblems.Report(file, 1 + std::count(code.begin(), code.begin() + open, '\n'),
                             "a call passes " + std::to_string(bare) + " bare true/false arguments: name them");
    }
}

void LayerCheck::CheckFile(const fs::path& root, const std::string& relative) {
    const Target* const owner = OwnerOf(relative);
    if (!owner) {
        mProblems.Report(relative, 1, "belongs to no engine target");
        return;
    }
    mbPlatform = StartsWith(relative, kPlatformFolder);
    mLuaUse = StartsWith(relative, kScriptFolder) ? LuaUse::eAllowed
              : mLuaAllowList.count(relative)     ? LuaUse::eListed
                                                  : LuaUse::eRefused;
    mbLuaUsed = false;
    const std::string text = ReadFile(root / relative);
    const std::string code = BlankCommentsAndLiterals(text);
    size_t lineStart = 0;
    for (size_t line = 1; lineStart < code.size(); ++line) {
        const size_t lineEnd = std::min(code.find('\n', lineStart), code.size());
        const std::string_view codeLine = std::string_view(code).substr(lineStart, lineEnd - lineStart);
        const std::string_view textLine = std::string_view(text).substr(lineStart, lineEnd - lineStart);
        const size_t hash = codeLine.find_first_not_of(" \t");
        const size_t directive = hash == std::string_view::npos || codeLine[hash] != '#'
                                     ? std::string_view::npos
                                     : codeLine.find_first_not_of(" \t", hash + 1);
        if (directive != std::string_view::npos && StartsWith(codeLine.substr(directive), "include")) {
            const size_t open = textLine.find_first_of("<\"", directive + 7);
            const size_t close = open == std::string_view::npos
                                     ? open
                                     : textLine.find(textLine[open] == '<' ? '>' : '"', open + 1);
            if (close != std::string_view::npos)
                CheckInclude(root, relative, line, *owner, textLine.substr(open + 1, close - open - 1),
                             textLine[open] == '"');
            else
                mProblems.Report(relative, line, owner->mName + " includes a header by a macro, which cannot be checked");
        } else {
            CheckIdentifiers(relative, line, *owner, codeLine);
        }
        lineStart = lineEnd + 1;
    }
    CheckBareFlags(relative, code);
    if (mLuaUse == LuaUse::eListed && !mbLuaUsed)
        mProblems.Report(relative, 1, "no longer uses the Lua C API: remove it from the Lua allow-list");
}

void LayerCheck::ReportLua(const std::string& file, size_t line, const std::string& message) {
    mbLuaUsed = true;
    if (mLuaUse == LuaUse::eRefused)
        mProblems.Report(file, line, message);
}

// Every source of Engine/ (so that a file no target owns is reported) and of
// the targets' folders outside it.
std::vector<std::string> LayerCheck::FilesToCheck(const fs::path& root) const {
    std::set<std::string> files;
    std::vector<fs::path> folders{root / "Engine"};
    for (const Target& target : mTargets) {
        if (NamesFile(target.mFolder))
            files.insert(target.mFolder);
        else if (!StartsWith(target.mFolder, "Engine/"))
            folders.push_back(root / target.mFolder);
    }
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            const fs::path extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
                files.insert(entry.path().lexically_relative(root).generic_string());
        }
    }
    return {files.begin(), files.end()};
}

int LayerCheck::Run(const fs::path& root) {
    std::error_code error;
    mRealRoot = fs::canonical(root, error);
    const std::vector<std::string> files = FilesToCheck(root);
    for (const std::string& file : files)
        CheckFile(root, file);
    for (const std::string& listed : mLuaAllowList)
        if (!std::binary_search(files.begin(), files.end(), listed))
            mProblems.Report(listed, 1, "is in the Lua allow-list but is no engine source: remove it from the list");
    std::printf("layercheck: %zu files, %d problems\n", files.size(), mProblems.mCount);
    return mProblems.mCount ? 1 : 0;
}

// The README's list of targets, a fenced block opened by "```deps", one
// line per target: "name: dep dep ...". It must name the map's targets and
// each one's direct dependencies, no more and no fewer.
int LayerCheck::CheckChain(const fs::path& readme) {
    const std::string file = readme.filename().string();
    std::ifstream in(readme);
    std::map<std::string, std::set<std::string>> listed;
    std::map<std::string, size_t> lines;
    bool bInBlock = false;
    bool bFound = false;
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!bInBlock) {
            bInBlock = bFound = bFound || line == "```deps";
            continue;
        }
        if (StartsWith(line, "```"))
            break;
        const size_t colon = line.find(':');
        std::istringstream words(line.substr(0, colon));
        std::string name;
        if (colon == std::string::npos || !(words >> name)) {
            mProblems.Report(file, number, "not a \"target: dependencies\" line");
            continue;
        }
        std::istringstream deps(line.substr(colon + 1));
        std::set<std::string>& entry = listed[name];
        for (std::string dep; deps >> dep;)
            entry.insert(dep);
        lines[name] = number;
    }
    if (!bFound)
        mProblems.Report(file, 1, "has no ```deps block");
    for (const Target& target : mTargets) {
        const auto found = listed.find(target.mName);
        if (found == listed.end()) {
            mProblems.Report(file, 1, "does not list " + target.mName);
            continue;
        }
        const std::set<std::string> actual(target.mDeps.begin(), target.mDeps.end());
        for (const std::string& dep : actual)
            if (!found->second.count(dep))
                mProblems.Report(file, lines[target.mName], target.mName + " depends on " + dep + ", not listed");
        for (const std::string& dep : found->second)
            if (!actual.count(dep))
                mProblems.Report(file, lines[target.mName], target.mName + " does not depend on " + dep);
        listed.erase(found);
    }
    for (const auto& [name, deps] : listed)
        mProblems.Report(file, lines[name], "lists " + name + ", which the build does not make");
    CheckLayoutTable(readme);
    std::printf("layercheck: %zu targets, %d problems\n", mTargets.size(), mProblems.mCount);
    return mProblems.mCount ? 1 : 0;
}

// The README's layout table, the rows under "## Layout" whose first cell
// opens with a backquoted path: every path names a folder of the tree (a
// "<name>" part stands for any folder), and every target's folder has a row
// of its own, or lies below a row's folder whose text names the rest of its
// path in backquotes ("`encipher/`", "`win32`").
void LayerCheck::CheckLayoutTable(const fs::path& readme) {
    const std::string file = readme.filename().string();
    const fs::path root = readme.parent_path();
    struct Row {
        std::string mPath;
        std::string mText;
    };
    std::vector<Row> rows;
    std::ifstream in(readme);
    bool bInSection = false;
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (StartsWith(line, "## "))
            bInSection = line == "## Layout";
        if (!bInSection || !StartsWith(line, "| `"))
            continue;
        const size_t close = line.find('`', 3);
        if (close == std::string::npos)
            continue;
        std::string path = line.substr(3, close - 3);
        if (!path.empty() && path.back() != '/')
            path += '/';
        const size_t wildcard = path.find('<');
        const std::string existing = path.substr(0, wildcard == std::string::npos ? path.size() : wildcard);
        std::error_code error;
        if (!fs::is_directory(root / existing, error))
            mProblems.Report(file, number, "the layout table names " + path + ", which is no folder");
        rows.push_back({path, line});
    }
    if (rows.empty()) {
        mProblems.Report(file, 1, "has no layout table under \"## Layout\"");
        return;
    }
    for (const Target& target : mTargets) {
        if (target.mFolder.back() != '/')
            continue;
        bool bCovered = false;
        for (const Row& row : rows) {
            const size_t wildcard = row.mPath.find('<');
            if (wildcard == std::string::npos && row.mPath == target.mFolder) {
                bCovered = true;
                break;
            }
            const std::string base = row.mPath.substr(0, std::min(wildcard, row.mPath.size()));
            if (target.mFolder.size() <= base.size() || !StartsWith(target.mFolder, base))
                continue;
            std::string rest = target.mFolder.substr(base.size());
            if (row.mText.find("`" + rest + "`") != std::string::npos ||
                row.mText.find("`" + rest.substr(0, rest.size() - 1) + "`") != std::string::npos) {
                bCovered = true;
                break;
            }
        }
        if (!bCovered)
            mProblems.Report(file, 1, "the layout table has no row for " + target.mFolder);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--chain") {
        LayerCheck check;
        if (!check.ReadMap(argv[2])) {
            std::fprintf(stderr, "layercheck: no targets in %s\n", argv[2]);
            return 2;
        }
        return check.CheckChain(argv[3]);
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: layercheck <target map> <source root> [<Lua allow-list>]\n"
                             "       layercheck --chain <target map> <README>\n");
        return 2;
    }
    LayerCheck check;
    if (!check.ReadMap(argv[1])) {
        std::fprintf(stderr, "layercheck: no targets in %s\n", argv[1]);
        return 2;
    }
    if (argc == 4)
        check.ReadLuaAllowList(argv[3]);
    return check.Run(argv[2]);
}
