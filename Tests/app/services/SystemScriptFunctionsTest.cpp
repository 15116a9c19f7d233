// The registry, text-file and shell script functions, called from Lua as a
// game calls them.

#include "../../script/ScriptTestSupport.h"

#include "../../support/ScopedEnvironment.h"
#include "../../support/TempFolder.h"
#include "Platform/win32/Shell.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace {

using ScriptTest::RunLua;

// Gives the script functions surroundings of their own: user data goes to a temporary folder, web
// addresses that would be opened are collected in a list, and text files come from a folder that a
// test mounts. The cases call the functions from Lua and compare results there, then check reports
// and opened addresses in C++.
class SystemScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // Set before any script runs, so that registry values are written to and read from the
        // temporary folder and no value left by an earlier run can turn up.
        mEnvironment.Set("XDG_DATA_HOME", mData.Create("system_script_data"));
        // The hook takes a function and a user pointer, so the lambda captures nothing and reaches
        // the list through that pointer. It returns true to say the address was opened, and no
        // browser starts.
        Win32::SetURLOpenHook(
            [](const std::string& url, void* user) {
                static_cast<std::vector<std::string>*>(user)->push_back(url);
                return true;
            },
            &mOpened);
    }
    void TearDown() override {
        // The hook holds the address of mOpened, which goes away with the fixture, so it has to be
        // removed first.
        Win32::SetURLOpenHook(nullptr, nullptr);
        mFolder.Unmount();
        ScriptFixture::TearDown();
    }

    // Declared before mEnvironment and therefore destroyed after it, so the folder exists for as
    // long as the variable naming it is set.
    TempFolder mData;
    ScopedEnvironment mEnvironment;
    ScriptTest::MountedScriptFolder mFolder;
    std::vector<std::string> mOpened;
};

// Each row writes a value as text and reads it back as the script sees it.
TEST_F(SystemScriptFunctions, RegistryTextsReadBackAsValues) {
    // Values are stored as text and their type is worked out on reading. Text made only of digits,
    // dots and minus signs is read as a number as far as it goes: "1.2.3" gives 1.2, "5-3" gives
    // 5, and "--" gives 0. A single letter keeps it a text, as in "12a". Only the exact words
    // "true" and "false" become flags, so "True" stays a text.
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {"42", 42}, {"-7", -7}, {"1.5", 1.5}, {"1.2.3", 1.2}, {"true", true}, {"false", false},
            {"True", "True"}, {"12a", "12a"}, {"", 0}, {"--", 0}, {"5-3", 5},
            {false, false}, {true, true}, {2.5, 2.5},
        }
        for i, c in ipairs(cases) do
            RegistrySetValue("Demo Game", "value " .. i, c[1])
            expect_eq(RegistryGetValue("Demo Game", "value " .. i), c[2], "row " .. i)
        end
        expect_eq(RegistryGetValue("Demo Game", "never written"), 0, "missing")
        expect_eq(RegistryGetValue("Other Game", "value 1"), 0, "another key")
        expect_eq(RegistryGetValue("../escape", "value 1"), 0, "a key that is no plain name")
        expect_eq(RegistryKeyExists("Demo Game"), false)
    )"));
}

TEST_F(SystemScriptFunctions, RegistryWritesOnlyTextsFlagsAndNumbers) {
    const uint32_t before = ScriptManager::GetReportCount("ScriptError");
    EXPECT_TRUE(RunLua(R"(
        RegistrySetValue("Demo Game", "kept", "a")
        RegistrySetValue("Demo Game", "kept", {})
        RegistrySetValue("Demo Game", "kept")
        expect_eq(RegistryGetValue("Demo Game", "kept"), "a")
    )"));
    // The table and the missing value are reported once each, which makes two, and the "a" written
    // before them survives.
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), before + 2);
}

TEST_F(SystemScriptFunctions, TextFilesComeThroughTheResourceLocations) {
    TempFolder game;
    ASSERT_TRUE(mFolder.Mount(game.Create("system_script_game") + "/", "<Game>/", "game"));
    // The text ends in two line breaks. Without the second argument, or with false, both are cut
    // off while the one between the lines stays; with true the contents come back whole.
    const std::string text = "line one\r\nline two\r\n\r\n";
    mFolder.WriteFile("notes.txt", std::vector<uint8_t>(text.begin(), text.end()));
    const uint8_t withZero[] = {'a', 'b', 0, 'c', '\n'};
    mFolder.WriteFile("zero.txt", std::vector<uint8_t>(std::begin(withZero), std::end(withZero)));
    mFolder.WriteFile("empty.txt", {});
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {"notes.txt", nil, "line one\r\nline two"},
            {"notes.txt", true, "line one\r\nline two\r\n\r\n"},
            {"NOTES.TXT", false, "line one\r\nline two", "names are found in any case"},
            {"zero.txt", true, "ab", "up to the first zero byte"},
            {"empty.txt", true, ""},
            {"missing.txt", true, ""},
            {"", nil, ""},
            {"../notes.txt", nil, ""},
        }
        for i, c in ipairs(cases) do
            expect_eq(GetTextFileContents(c[1], c[2]), c[3], "row " .. i .. " " .. (c[4] or ""))
        end
    )"));
}

// Only web addresses are opened, without a shell; the rest is refused with
// a report and -1.
TEST_F(SystemScriptFunctions, ExecuteOpensOnlyWebAddresses) {
    const uint32_t before = ScriptManager::GetReportCount("ScriptError");
    // table.unpack with the bounds 1 and 5 passes five arguments for every row, the absent ones as
    // nil. A result above 32 means success, the convention of the Windows ShellExecute call. The
    // refused rows are counted in a global so that C++ can compare the count with the reports.
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {{"https://example.com/a"}, true},
            {{"HTTP://example.com", "", "open", "", "sw_show"}, true, "a lower-case show name is normal"},
            {{"/bin/sh", "-c reboot"}, false},
            {{"notepad.exe"}, false},
            {{"file:///etc/passwd"}, false},
            {{"https://example.com", "--flag"}, false, "parameters"},
            {{"https://example.com", "", "runas"}, false, "another verb"},
            {{"https://example.com/a b"}, false, "a space"},
            {{}, false},
        }
        local refused = 0
        for i, c in ipairs(cases) do
            local result = Execute(table.unpack(c[1], 1, 5))
            if c[2] then assert(result > 32, "row " .. i) else expect_eq(result, -1, "row " .. i) refused = refused + 1 end
        end
        refusedCount = refused
    )"));
    // The addresses arrive in call order and unchanged: the scheme is accepted in capitals but not
    // rewritten.
    EXPECT_EQ(mOpened, (std::vector<std::string>{"https://example.com/a", "HTTP://example.com"}));
    lua_getglobal(L, "refusedCount");
    // Seven rows are refused, so seven reports are expected, one for each.
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), before + uint32_t(lua_tonumberx(L, -1, nullptr)));
    lua_pop(L, 1);
}

}  // namespace
