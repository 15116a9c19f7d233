// The script-function reference, docs/script-functions.md, is written from
// the registrations: every registered function under its collection, with
// its arguments and answer in one line, taken from the comment above its
// definition ("Name(arguments) -> answer" or "Name(arguments): what it
// does") or, without one, from the arguments its body reads and the answers
// it gives. The test fails when the file is not what the registrations
// make; ENGINE_WRITE_SCRIPT_REFERENCE=1 writes it anew.

#include "GameEngine/app/EngineScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"

#include "ScriptFunctionSources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Builds the Markdown reference in memory and compares it with the stored file, or writes it there
// when the environment asks for that. Each registered function is looked up by name in the scanned
// sources; ReferenceLine takes signature, answer and note from its comment and fills gaps from the
// body, to which BodyWithHelpers has added the helpers it hands its call to. Reference groups the
// lines by collection. The same sources and registration order must give the same bytes, since the
// last check compares the whole text.
DECLARE_SCRIPT_COLLECTION(Demo);

namespace {

// The name also goes into the generated text, so changing it puts the stored reference out of
// date.
constexpr const char kRewrite[] = "ENGINE_WRITE_SCRIPT_REFERENCE";

std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    // Blank text has to leave here: substr throws when its start is npos.
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The first sentence, without its full stop.
std::string FirstSentence(const std::string& text) {
    // Cuts at the first full stop that a space follows, so "Waits 0.5 s. Then stops." gives "Waits
    // 0.5 s". Without such a stop the whole text stays, and one at its very end is taken off
    // below.
    std::string sentence = Trimmed(text.substr(0, text.find(". ")));
    if (sentence.ends_with("."))
        sentence.pop_back();
    return sentence;
}

// "PropertySetHandle" -> "property set handle".
std::string KindWords(const std::string& kind) {
    // Kinds that are not spelled out from their capitals. Int32 and Int64 share one word, which
    // also lets AnswerFromBody merge them into a single answer.
    static const std::map<std::string, std::string> kNamed = {
        {"Int32", "integer"}, {"Int64", "integer"}, {"Integer", "integer"}, {"Symbol", "name"},
        {"Text", "text"},     {"Handle", "handle"}, {"HandleOf", "handle"}, {"EnumFromIndex", "index"},
        {"Copy", "value"},    {"Array", "table"},   {"Arguments", "its arguments"},
        {"ArrayLength", "table"}, {"TextArray", "table of texts"}, {"Item", "table"}, {"Field", "table"}};
    if (const auto found = kNamed.find(kind); found != kNamed.end())
        return found->second;
    std::string words;
    for (const char c : kind) {
        if (std::isupper(static_cast<unsigned char>(c)) && !words.empty())
            words += ' ';
        words += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

// The arguments and answers a body reads and gives through its call.
std::string SignatureFromBody(const std::string& name, const std::string& body) {
    // Matches a read whose index is a literal number, as in call.OptInteger(3); the groups are the
    // way of reading, the kind and the index.
    static const std::regex kReader(R"(call\.(Get|Opt|To|Is)([A-Za-z0-9]*)\((\d+))");
    // Sorted by index, so the order in which the body reads its arguments does not matter.
    std::map<int, std::string> arguments;
    for (std::sregex_iterator it(body.begin(), body.end(), kReader), end; it != end; ++it) {
        const std::string how = (*it)[1];
        const int index = std::stoi((*it)[3]);
        std::string kind = KindWords((*it)[2]);
        // A type test says less than a read, so it counts only while nothing is known about that
        // argument.
        if (how == "Is" && arguments.count(index))
            continue;
        if (how == "Opt")
            kind = "[" + kind + "]";
        // The first plain kind stays. A bracketed one gives way to a later read, because an
        // argument that some path reads without Opt is not shown as one that may be left out.
        if (!arguments.count(index) || arguments[index].front() == '[')
            arguments[index] = kind;
    }
    std::string signature = name + "(";
    int next = 1;
    for (const auto& [index, kind] : arguments) {
        // An index that no read mentions still needs its place: a name read at 1 and an optional
        // integer at 3 give "Name(name, any, [integer])".
        for (; next < index; ++next)
            signature += (next > 1 ? ", " : "") + std::string("any");
        signature += (index > 1 ? ", " : "") + kind;
        next = index + 1;
    }
    // The body reads nothing by number but hands the whole call on, so the arguments are left open
    // instead of being shown as none.
    if (arguments.empty() && body.find("(call") != std::string::npos)
        signature += "...";
    return signature + ")";
}

std::string AnswerFromBody(const std::string& body) {
    static const std::regex kAnswer(R"(call\.Return([A-Za-z0-9]*)\()");
    std::vector<std::string> answers;
    // Compares the words, not the method names, and keeps the order of first appearance:
    // ReturnInt32, Return and ReturnInt64 give "integer or nothing".
    const auto add = [&](const std::string& answer) {
        if (std::find(answers.begin(), answers.end(), answer) == answers.end())
            answers.push_back(answer);
    };
    for (std::sregex_iterator it(body.begin(), body.end(), kAnswer), end; it != end; ++it)
        add((*it)[1].length() ? KindWords((*it)[1]) : "nothing");
    if (body.find("call.Results()") != std::string::npos)
        add("several values");
    std::string joined;
    for (const std::string& answer : answers)
        joined += (joined.empty() ? "" : " or ") + answer;
    return joined;
}

// The body with the bodies of the helpers of its file it hands its call to
// ("return Helper(call, ...)"), one level down.
std::string BodyWithHelpers(const ScriptFunctionSource& source) {
    static const std::regex kHandOver(R"(([A-Za-z_][A-Za-z0-9_]*)\(call\b)");
    std::string body = source.mBody;
    std::ifstream in(source.mFile);
    std::stringstream file;
    file << in.rdbuf();
    const std::string text = file.str();
    std::set<std::string> seen;
    // Walks the source's own body, not the growing copy: appending to the copy would invalidate
    // the iterators, and helpers of helpers would be drawn in too.
    for (std::sregex_iterator it(source.mBody.begin(), source.mBody.end(), kHandOver), end; it != end; ++it) {
        const std::string helper = (*it)[1];
        if (!seen.insert(helper).second)
            continue;
        // The class [^;{] keeps a mere declaration from matching, since its semicolon comes before
        // any brace. A helper is found only when its first parameter is a ScriptCall reference
        // named call.
        const std::regex definition("\\b" + helper + "\\((const )?ScriptCall ?& ?call\\b[^;{]*\\{");
        std::smatch found;
        if (!std::regex_search(text, found, definition))
            continue;
        const size_t start = size_t(found.position(0));
        // The helper ends at the first closing brace that starts a line; without one, the rest of
        // the file is taken.
        const size_t close = text.find("\n}", start);
        body += text.substr(start, close == std::string::npos ? std::string::npos : close - start);
    }
    return body;
}

// "- `Name(arguments)` -> answer: note", from the comment when it shows the
// call, else from the body.
std::string ReferenceLine(const std::string& name, const ScriptFunctionSource& source) {
    std::string comment = source.mComment;
    // The signature is printed between backticks, so one inside it would end the code span early.
    for (char& c : comment)
        if (c == '`')
            c = '\'';
    const std::string body = BodyWithHelpers(source);
    std::string signature;
    std::string answer;
    std::string note;
    // The character before the name may not belong to an identifier or be a dot, so "ResetName("
    // or "other.Name(" is not taken for a call of Name. It is part of the match, which is why the
    // signature is cut from the parenthesis backwards.
    const std::regex call("(^|[^A-Za-z0-9_.])" + name + "\\(");
    std::smatch found;
    if (std::regex_search(comment, found, call)) {
        const size_t open = size_t(found.position(0) + found.length(0)) - 1;
        size_t close = open;
        // Counts nested parentheses: in "Move(agent, (x, y))" the depth goes 1, 2, 1, 0 and the
        // last one closes the call. If they never balance, close reaches the end of the comment
        // and the signature runs that far.
        for (int depth = 0; close < comment.size(); ++close) {
            depth += comment[close] == '(' ? 1 : comment[close] == ')' ? -1 : 0;
            if (depth == 0)
                break;
        }
        signature = comment.substr(open - name.size(), close + 1 - (open - name.size()));
        const std::string rest = Trimmed(close < comment.size() ? comment.substr(close + 1) : "");
        if (rest.starts_with("->"))
            answer = FirstSentence(rest.substr(2));
        else if (rest.starts_with(":"))
            note = FirstSentence(rest.substr(1));
    } else {
        signature = SignatureFromBody(name, body);
        // A comment that starts with dashes is a section divider and says nothing about the
        // function.
        if (!comment.starts_with("----"))
            note = FirstSentence(comment);
    }
    // Also reached when the comment shows the call but gives no answer, as in the
    // "Name(arguments): note" form.
    if (answer.empty())
        answer = AnswerFromBody(body);
    std::string line = "- `" + signature + "`";
    if (!answer.empty())
        line += " -> " + answer;
    if (!note.empty())
        line += ": " + note;
    return line;
}

std::string Reference(const std::vector<const ScriptCollection*>& collections, const ScriptFunctionSources& sources) {
    std::ostringstream out;
    out << "# Script functions\n\n"
           "Every function a game's scripts can call, by the collection that registers it, in\n"
           "registration order: its arguments (in brackets when they may be left out) and its\n"
           "answer, from the comment above its definition or from what its body reads and gives.\n"
           "The test `ScriptFunctionReference.ListsEveryRegisteredFunction` (`Tests/app/`) writes\n"
           "this file from the registrations and fails when it is out of date; to write it\n"
           "again, run `" << kRewrite << "=1 build/test/bin/app_tests\n"
           "--gtest_filter=ScriptFunctionReference.*`.\n";
    for (const ScriptCollection* collection : collections) {
        std::vector<std::string> lines;
        for (size_t i = 0; i < collection->mCount; ++i) {
            const std::string name = collection->mpFunctions[i].mpName;
            const auto found = sources.find(name);
            if (found == sources.end())
                continue;   // a test's own function
            const std::string called = collection->mpLibraryName
                                           ? std::string(collection->mpLibraryName) + "." + name
                                           : name;
            std::string line = ReferenceLine(name, found->second.front());
            // The first occurrence of the name is the start of the signature, so the library
            // prefix goes there and not into the note.
            if (called != name)
                line.replace(line.find(name), name.size(), called);
            lines.push_back(line);
        }
        // A collection with nothing but functions unknown to the sources gets no heading.
        if (lines.empty())
            continue;
        out << "\n## " << collection->mpCollectionName << "\n\n";
        for (const std::string& line : lines)
            out << line << "\n";
    }
    return out.str();
}

TEST(ScriptFunctionReference, ListsEveryRegisteredFunction) {
    RegisterEngineScriptFunctions();
    ScriptFunctionSources sources = ScanScriptFunctionSources(ENGINE_SCRIPT_SOURCE_DIR, true);
    // A wrong source folder would otherwise skip nearly every function and produce an almost empty
    // reference.
    ASSERT_GT(sources.size(), 100u) << "the sources were not found at " << ENGINE_SCRIPT_SOURCE_DIR;
    // The executable also registers the demo's own function.
    for (auto& [name, definitions] : ScanScriptFunctionSources(ENGINE_DEMO_NATIVE_DIR, false))
        sources[name] = definitions;
    std::vector<const ScriptCollection*> collections = GetScriptCollections();
    collections.push_back(&GetScriptCollection_Demo());
    const std::string written = Reference(collections, sources);

    // Being set is enough, whatever the value. The temporary stream closes at the end of its
    // statement, so the file is complete before the test skips.
    if (std::getenv(kRewrite)) {
        std::ofstream(ENGINE_SCRIPT_REFERENCE, std::ios::binary) << written;
        GTEST_SKIP() << "wrote " << ENGINE_SCRIPT_REFERENCE;
    }
    // Binary here and in the write above, so no line ending is translated and the comparison is
    // byte for byte. A file that cannot be opened reads as empty and fails below.
    std::ifstream file(ENGINE_SCRIPT_REFERENCE, std::ios::binary);
    std::stringstream stored;
    stored << file.rdbuf();
    const std::string advice = std::string("; write it again with ") + kRewrite +
                               "=1 build/test/bin/app_tests --gtest_filter=ScriptFunctionReference.*";
    std::set<std::string> listed;
    std::istringstream lines(stored.str());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("- `"))
            listed.insert(line.substr(3, line.find('(') - 3));
    // Names each missing function by itself; the comparison that follows can only say that the
    // texts differ.
    for (const ScriptCollection* collection : collections)
        for (size_t i = 0; i < collection->mCount; ++i) {
            const std::string name = collection->mpFunctions[i].mpName;
            const std::string called = collection->mpLibraryName ? std::string(collection->mpLibraryName) + "." + name : name;
            if (sources.count(name))
                EXPECT_TRUE(listed.count(called)) << called << " is registered but not in the reference" << advice;
        }
    // EXPECT_TRUE on the comparison keeps a failure to one message, where EXPECT_EQ would print
    // both texts.
    EXPECT_TRUE(stored.str() == written) << ENGINE_SCRIPT_REFERENCE << " is not what the registrations make" << advice;
}

}  // namespace
