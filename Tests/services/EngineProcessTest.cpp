// The engine's process values: the build version table, the reset code, the
// game name and the small texts.

#include "GameEngine/services/EngineProcess.h"

#include "GameEngine/core/String.h"
#include "../support/JoinedText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The version table keeps its texts for the whole process, so each case
// fills it in a child process of its own.
struct VersionTableCase {
    const char* mpName;
    std::vector<std::string> mAdded;
    // The texts in the order in which they were first added; CheckVersionTable compares position
    // by position.
    std::vector<std::string> mExpected;
};

std::vector<VersionTableCase> VersionTableCases() {
    std::vector<VersionTableCase> cases;
    // "Alpha" stays beside "alpha", so the comparison is case-sensitive, and a repeated text keeps
    // its first place.
    cases.push_back({"duplicates and empty texts are dropped",
                     {"alpha", "", "beta", "alpha", "Alpha", "beta"},
                     {"alpha", "beta", "Alpha"}});
    // The texts t0 to t65 are distinct and, with terminators, the first 64 take 246 bytes, so the
    // limit on the count is the one that drops t64 and t65.
    VersionTableCase count{"the 65th text is dropped", {}, {}};
    for (int i = 0; i < 66; ++i) {
        count.mAdded.push_back(TestText::Joined("t", std::to_string(i)));
        if (i < 64)
            count.mExpected.push_back(count.mAdded.back());
    }
    cases.push_back(count);
    // Ten texts of 101 bytes leave 14: a text of 14 bytes with its
    // terminator does not fit, one of 13 does and fills all but one byte.
    VersionTableCase bytes{"texts past 1,024 bytes are dropped", {}, {}};
    // 99 letters, one digit and the terminator make 101 bytes, and ten of them 1,010. The letter
    // and digit change with i, so none is dropped as a duplicate.
    for (int i = 0; i < 10; ++i)
        bytes.mAdded.push_back(std::string(99, char('a' + i)) + std::to_string(i));
    bytes.mExpected = bytes.mAdded;
    // Needs 15 bytes where 14 are left. Being dropped does not close the table: the shorter text
    // after it is still taken.
    bytes.mAdded.push_back(std::string(14, 'x'));
    bytes.mAdded.push_back(std::string(13, 'y'));
    bytes.mAdded.push_back("z");
    bytes.mExpected.push_back(std::string(13, 'y'));
    cases.push_back(bytes);
    return cases;
}

// Exit code 0 when the table holds exactly the expected texts, in order,
// with the null entry after them; the mismatch goes to stderr otherwise.
[[noreturn]] void CheckVersionTable(const VersionTableCase& c) {
    for (const std::string& text : c.mAdded)
        EngineProcess::AddBuildVersionInfo(text.c_str());
    int32_t count = -1;
    const char* const* texts = EngineProcess::GetBuildVersionInfo(count);
    // The null entry is read only once the count matches, so a wrong count is not used as an
    // index.
    bool ok = count == int32_t(c.mExpected.size()) && texts[count] == nullptr;
    for (int32_t i = 0; ok && i < count; ++i)
        ok = c.mExpected[size_t(i)] == texts[i];
    if (!ok)
        std::fprintf(stderr, "table holds %d texts, expected %zu\n", count, c.mExpected.size());
    std::exit(ok ? 0 : 1);
}

// Whether text has the shape: '#' stands for a decimal digit, 'x' for a
// lower-case hexadecimal digit, any other character for itself.
bool HasShape(const std::string& text, const std::string& shape) {
    // Equal lengths are required first, which lets the loop index both strings with one counter.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        // 'x' takes digits as well as a to f, but an upper-case A fails. The shape has no way to
        // ask for a literal '#' or 'x'.
        const bool matches = shape[i] == '#'   ? digit
                             : shape[i] == 'x' ? digit || (c >= 'a' && c <= 'f')
                                               : c == shape[i];
        if (!matches)
            return false;
    }
    return true;
}

TEST(BuildVersionTable, KeepsDistinctTextsWithinItsLimits) {
    // In this style the child runs the test program afresh up to the checked statement, so it
    // starts with its own table instead of a copy of the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const VersionTableCase& c : VersionTableCases()) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EXIT(CheckVersionTable(c), testing::ExitedWithCode(0), "");
    }
}

TEST(BuildVersionTable, NullTextIsIgnored) {
    // Counts are compared before and after, so the test holds whatever the table of this process
    // already contains.
    int32_t before = 0;
    EngineProcess::GetBuildVersionInfo(before);
    EngineProcess::AddBuildVersionInfo(nullptr);
    int32_t after = 0;
    EngineProcess::GetBuildVersionInfo(after);
    EXPECT_EQ(before, after);
}

TEST(BuildInformation, TextsHaveTheirFixedShapes) {
    const std::string version = EngineProcess::MakeBuildVersionText().ToStdString();
    EXPECT_TRUE(HasShape(version, "####.##.## ##:##:## " + std::string(40, 'x'))) << version;
    // Date, time and their spaces take 20 characters; the 40 hexadecimal digits after them must be
    // the build identifier itself.
    EXPECT_EQ(std::string(EngineProcess::GetBuildIdentifier()), version.substr(version.size() - 40));
    EXPECT_EQ(EngineProcess::GetAppVersion().ToStdString(), "1.0.0.3");
    EXPECT_STREQ(EngineProcess::GetBuildBranch(), "2015_12_Gallowmarsh");
}

// Puts the word back to its first-start value (it outlives every test).
void ResetResetCode() {
    // This sets the kind alone; user bits survive a replaced kind, as the steps below show, and
    // are cleared singly.
    EngineProcess::SetResetKind(EngineProcess::kResetKindFirstStart, true);
    for (int32_t bit = 0; bit < 8; ++bit)
        EngineProcess::SetResetUserBit(bit, false);
}

TEST(ResetCode, KindAndUserBitsFollowTheirRules) {
    ResetResetCode();
    EXPECT_EQ(EngineProcess::GetResetCode(), 0x10u);
    struct Step {
        const char* mpName;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*mpApply)();
        uint32_t mExpected;
    };
    // The steps build on each other, so their order matters. User bit n is 0x100 << n: bit 0 gives
    // 0x100 and bit 7 gives 0x8000. Replacing with 0x4F keeps 0x40 and drops the low four bits;
    // or-ing 0x20 then gives 0x60, and 0x1000F adds nothing.
    const Step steps[] = {
        {"user bit 0 set", [] { EngineProcess::SetResetUserBit(0, true); }, 0x110},
        {"user bit 7 set", [] { EngineProcess::SetResetUserBit(7, true); }, 0x8110},
        {"bit 8 is ignored", [] { EngineProcess::SetResetUserBit(8, true); }, 0x8110},
        {"bit -1 is ignored", [] { EngineProcess::SetResetUserBit(-1, true); }, 0x8110},
        {"restart kind replaces the kind", [] { EngineProcess::SetResetKind(0x20, true); }, 0x8120},
        {"replace keeps only kind bits", [] { EngineProcess::SetResetKind(0x40 | 0x0F, true); }, 0x8140},
        {"or adds a kind bit", [] { EngineProcess::SetResetKind(0x20, false); }, 0x8160},
        {"or ignores unused bits", [] { EngineProcess::SetResetKind(0x1000F, false); }, 0x8160},
        {"user bit 0 cleared", [] { EngineProcess::SetResetUserBit(0, false); }, 0x8060},
    };
    for (const Step& step : steps) {
        step.mpApply();
        EXPECT_EQ(EngineProcess::GetResetCode(), step.mExpected) << step.mpName;
    }
    EXPECT_TRUE(EngineProcess::GetResetUserBit(7));
    EXPECT_FALSE(EngineProcess::GetResetUserBit(0));
    // Bits outside 0 to 7 read as false, matching the setter, which ignores them.
    EXPECT_FALSE(EngineProcess::GetResetUserBit(8));
    EXPECT_FALSE(EngineProcess::GetResetUserBit(-1));
    ResetResetCode();
}

TEST(GameName, LongNamesAreCutAtACharacterBoundary) {
    // In UTF-8 these take 3, 2 and 4 bytes, so a cut can fall at different places inside a
    // character.
    const std::string euro = "\xE2\x82\xAC";
    const std::string eAcute = "\xC3\xA9";
    const std::string clef = "\xF0\x9D\x84\x9E";
    struct Case {
        std::string mName;
        std::string mExpected;
    };
    // Names keep at most 511 bytes. 510 letters and the two-byte character make 512, so the whole
    // character goes and 510 remain; with 509 letters it ends exactly at 511 and stays. After the
    // four-byte character is dropped, the "b" behind it is not moved up, although it would fit.
    const Case cases[] = {
        {"Gallowmarsh", "Gallowmarsh"},
        {std::string(511, 'a'), std::string(511, 'a')},
        {std::string(600, 'a'), std::string(511, 'a')},
        {std::string(510, 'a') + eAcute, std::string(510, 'a')},
        {std::string(509, 'a') + eAcute, std::string(509, 'a') + eAcute},
        {std::string(509, 'a') + euro, std::string(509, 'a')},
        {std::string(508, 'a') + euro, std::string(508, 'a') + euro},
        {std::string(508, 'a') + clef + "b", std::string(508, 'a')},
        {"", ""},
    };
    for (const Case& c : cases) {
        EngineProcess::SetGameName(c.mName.c_str());
        EXPECT_EQ(std::string(EngineProcess::GetGameName()), c.mExpected) << "length " << c.mName.size();
    }
    // The last row left the name empty, so a real name is set first; otherwise null could not be
    // seen to clear anything.
    EngineProcess::SetGameName("Gallowmarsh");
    EngineProcess::SetGameName(nullptr);
    EXPECT_STREQ(EngineProcess::GetGameName(), "");
}

TEST(ProcessValues, FolderAndCommandText) {
    // A missing final slash is added and an existing one is not doubled. An empty folder stays
    // empty instead of becoming "/", and null counts as empty.
    const struct {
        const char* mpGiven;
        const char* mpExpected;
    } folders[] = {{"/games/demo", "/games/demo/"}, {"/games/demo/", "/games/demo/"}, {"", ""}, {nullptr, ""}};
    for (const auto& folder : folders) {
        EngineProcess::SetGameFolder(folder.mpGiven);
        EXPECT_STREQ(EngineProcess::GetGameFolder(), folder.mpExpected);
    }
    const struct {
        const char* mpText;
        bool mbExpected;
    } commands[] = {{nullptr, false}, {"", false}, {"Run ", true}};
    for (const auto& command : commands) {
        EngineProcess::SetCommandText(command.mpText);
        EXPECT_EQ(EngineProcess::IsRunningFromCommandLine(), command.mbExpected);
    }
    // The last row leaves a command text behind, and the value outlives this test.
    EngineProcess::SetCommandText(nullptr);
}

}  // namespace
