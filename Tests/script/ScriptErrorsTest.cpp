#include "ScriptTestSupport.h"

#include <lua.hpp>

#include <string>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

class ScriptErrorsTest : public ScriptTest::ScriptFixture {};

// Reports a rich error made from the arguments (message, file, line) and
// leaves it as the result.
int MakeRichErrorFromArguments(lua_State* L) {
    const String message = lua_tostring(L, 1);
    const String file = lua_tostring(L, 2);
    const int32_t line = int32_t(lua_tointegerx(L, 3, nullptr));
    lua_settop(L, 0);
    ScriptManager::MakeRichError(L, message, file, line);
    return 1;
}

TEST_F(ScriptErrorsTest, RichErrorPrintsFileLineAndMessage) {
    lua_register(L, "MakeTestRichError", &MakeRichErrorFromArguments);
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {"m", "@a.lua", 12, "@a.lua:12: m"},
            {"", "@b.lua", 0, "@b.lua:0: "},
            {"unexpected symbol near 'x'", "@scripts/c.lua", 345, "@scripts/c.lua:345: unexpected symbol near 'x'"},
        }
        for i, c in ipairs(cases) do
            local e = MakeTestRichError(c[1], c[2], c[3])
            expect_eq(tostring(e), c[4], "case " .. i)
            expect_eq(e.message, c[1]); expect_eq(e.file, c[2]); expect_eq(e.line, c[3])
        end
        -- every rich error shares the one metatable
        expect_eq(getmetatable(MakeTestRichError("a", "@x", 1)), getmetatable(MakeTestRichError("b", "@y", 2)))
    )", "rich.lua"));
}

TEST_F(ScriptErrorsTest, OnlyRichErrorsAreRecognised) {
    String message, file;
    int32_t line = -1;
    ScriptManager::MakeRichError(L, "m", "@a.lua", 12);
    ASSERT_TRUE(ScriptManager::GetRichError(L, -1, message, file, line));
    EXPECT_EQ(message, "m");
    EXPECT_EQ(file, "@a.lua");
    EXPECT_EQ(line, 12);
    lua_settop(L, 0);

    // Look-alikes: a string, a plain table with the same fields, a table with
    // another metatable that has the same "__tostring".
    ASSERT_EQ(luaL_dostring(L, R"(
        local fields = {message = "m", file = "@a.lua", line = 12}
        local copy = setmetatable({message = "m", file = "@a.lua", line = 12}, {__tostring = function() return "" end})
        return "@a.lua:12: m", fields, copy, 12
    )"), LUA_OK);
    for (int index = 1; index <= lua_gettop(L); ++index)
        EXPECT_FALSE(ScriptManager::GetRichError(L, index, message, file, line)) << index;
    EXPECT_EQ(lua_gettop(L), 4) << "the stack is left as it was";
}

// A script can reach the rich errors' metatable (getmetatable) and give it
// an __index or __newindex that raises. Errors are read outside any
// protected call and made while the loader's C++ values live: neither may
// run that code, which would end the process through Lua's panic.
TEST_F(ScriptErrorsTest, RichErrorsRunNoScriptCodeWhenMadeOrRead) {
    lua_register(L, "MakeTestRichError", &MakeRichErrorFromArguments);
    EXPECT_TRUE(RunLua(R"(
        local meta = getmetatable(MakeTestRichError("m", "@a.lua", 1))
        local function raise() local none; return none.field end
        meta.__index = raise
        meta.__newindex = raise
        hollow = MakeTestRichError("made", "@b.lua", 2)
        expect_eq(rawget(hollow, "message"), "made", "the fields are set without the metatable")
        hollow.message = nil
        hollow.file = nil
    )", "tampered.lua"));
    lua_getglobal(L, "hollow");
    String message, file;
    int32_t line = -1;
    ASSERT_TRUE(ScriptManager::GetRichError(L, -1, message, file, line));
    EXPECT_EQ(message, "");
    EXPECT_EQ(file, "");
    EXPECT_EQ(line, 2);
    ScriptManager::ReportErrorValue(L);
    lua_settop(L, 0);
}

// The allocator of a state whose memory is full: nothing grows.
lua_Alloc gFullAllocate = nullptr;
void* gFullAllocateData = nullptr;
void* AllocateNothingMore(void*, void* block, size_t oldSize, size_t newSize) {
    if (newSize > (block ? oldSize : 0))
        return nullptr;
    return gFullAllocate(gFullAllocateData, block, oldSize, newSize);
}

// A script that filled the memory ends with "not enough memory", and the
// error is reported outside any protected call: telling whether it is a
// rich error must not allocate (it made the rich errors' metatable on first
// use, and Lua's panic ended the process).
TEST_F(ScriptErrorsTest, ErrorsAreReadAndReportedWithNoMemoryLeft) {
    gFullAllocate = lua_getallocf(L, &gFullAllocateData);
    String message, file;
    int32_t line = -1;
    // The first error of the state, before any rich error was made.
    lua_pushliteral(L, "not enough memory");
    lua_setallocf(L, &AllocateNothingMore, nullptr);
    EXPECT_FALSE(ScriptManager::GetRichError(L, -1, message, file, line));
    ScriptManager::ReportErrorValue(L);
    lua_setallocf(L, gFullAllocate, gFullAllocateData);
    EXPECT_NE(mpConsole->Text().find("not enough memory"), std::string::npos) << mpConsole->Text();

    ScriptManager::MakeRichError(L, "m", "@a.lua", 12);
    lua_setallocf(L, &AllocateNothingMore, nullptr);
    EXPECT_TRUE(ScriptManager::GetRichError(L, -1, message, file, line));
    EXPECT_EQ(ScriptManager::GetErrorText(L, -1), "a.lua:12: m");
    lua_setallocf(L, gFullAllocate, gFullAllocateData);
    lua_settop(L, 0);
}

TEST_F(ScriptErrorsTest, ReportsNameTheRunningFunction) {
    struct Case {
        const char* code;
        const char* label;
        const char* expected;
    };
    lua_register(L, "ReportFromHere", [](lua_State* state) {
        ScriptManager::ReportScriptOutput(state, "text %d", 5);
        return 0;
    });
    const Case cases[] = {
        {"error('boom')", "ScriptError", "error: report.lua:1: boom\n"},
        {"ReportFromHere()", "ScriptOutput", "ReportFromHere: text 5\n"},
        {"local f = ReportFromHere; f()", "ScriptOutput", "f: text 5\n"},
    };
    for (const Case& c : cases) {
        mpConsole->Clear();
        EXPECT_TRUE(RunLua(c.code, "report.lua"));
        ASSERT_EQ(mpConsole->Lines().size(), 1u) << c.code;
        const ConsoleCapture::Line& line = mpConsole->Lines()[0];
        EXPECT_EQ(line.mText + "\n", c.expected) << c.code;
        EXPECT_EQ(line.mCategory, c.label) << c.code;
        EXPECT_EQ(line.mLevel, 0) << c.code;
    }
    // Outside any script function a report has no location.
    mpConsole->Clear();
    ScriptManager::Report(L, 2, "Memory", "collecting %s", "now");
    ASSERT_EQ(mpConsole->Lines().size(), 1u);
    EXPECT_EQ(mpConsole->Lines()[0].mText, "collecting now");
    EXPECT_EQ(mpConsole->Lines()[0].mLevel, 2);
    EXPECT_EQ(ScriptManager::GetErrorLocation(L), "");
}

// A table given to `error` is reported readably: its __tostring when that
// gives a text, else its own fields, one level deep, in text order. A
// __tostring that raises or gives no text falls back to the fields.
TEST_F(ScriptErrorsTest, ErrorWithATableReportsItReadably) {
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"error({code = 5, what = 'lamp'})", "error: table.lua:1: {code = 5, what = \"lamp\"}"},
        {"error(setmetatable({}, {__tostring = function() return 'the lamp broke' end}))",
         "error: table.lua:1: the lamp broke"},
        {"error(setmetatable({a = 1}, {__tostring = function() local none; return none.x end}))",
         "error: table.lua:1: {a = 1}"},
        {"error(setmetatable({a = 1}, {__tostring = function() return {} end}))", "error: table.lua:1: {a = 1}"},
        {"error({inner = {}, [1] = true, ['two words'] = 2.5, go = print})",
         "error: table.lua:1: {[\"two words\"] = 2.5, [1] = true, go = function, inner = table}"},
        {"error({})", "error: table.lua:1: {}"},
        {"error({1, 2, 3, 4, 5, 6, 7, 8, 9})",
         "error: table.lua:1: {[1] = 1, [2] = 2, [3] = 3, [4] = 4, [5] = 5, [6] = 6, [7] = 7, [8] = 8, ...}"},
    };
    for (const Case& c : cases) {
        mpConsole->Clear();
        EXPECT_TRUE(RunLua(c.code, "table.lua"));
        ASSERT_EQ(mpConsole->Lines().size(), 1u) << c.code;
        EXPECT_EQ(mpConsole->Lines()[0].mText, c.expected) << c.code;
        EXPECT_EQ(mpConsole->Lines()[0].mCategory, "ScriptError") << c.code;
    }
    // A table raised as an error and read where no script code may run:
    // its fields only, never its __tostring.
    ASSERT_EQ(luaL_dostring(L, "return setmetatable({what = 'lamp'}, {__tostring = function() return 'no' end})"), LUA_OK);
    EXPECT_EQ(ScriptManager::GetErrorText(L, -1), "(error object is a table value) {what = \"lamp\"}");
    lua_settop(L, 0);
}

TEST_F(ScriptErrorsTest, ReportCountsGrowPerLabel) {
    const uint32_t errors = ScriptManager::GetReportCount("ScriptError");
    const uint32_t output = ScriptManager::GetReportCount("ScriptOutput");
    EXPECT_TRUE(RunLua("error('a'); error('b', 'c'); error(1)", "count.lua"));
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError") - errors, 3u);
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptOutput"), output);
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 3);
}

TEST_F(ScriptErrorsTest, PanicHandlerReportsTheErrorText) {
    const lua_CFunction installed = lua_atpanic(L, nullptr);
    lua_atpanic(L, installed);
    EXPECT_EQ(installed, &ScriptManager::Panic);

    lua_pushstring(L, "attempt to call a nil value");
    EXPECT_EQ(ScriptManager::Panic(L), 0);
    ASSERT_EQ(mpConsole->Lines().size(), 1u);
    EXPECT_EQ(mpConsole->Lines()[0].mText, "attempt to call a nil value");
    EXPECT_EQ(mpConsole->Lines()[0].mCategory, "");
    EXPECT_EQ(mpConsole->Lines()[0].mLevel, 0);
    lua_settop(L, 0);
}

TEST_F(ScriptErrorsTest, ProtectedCallsDropTheirErrors) {
    struct Case {
        const char* code;
        bool ok;
        int results;   // left on the stack by PCall
    };
    const Case cases[] = {
        {"return function(a, b) return a + b, a - b end", true, 2},
        {"return function(a, b) local t = nil; return t.x end", false, 0},
        {"return function(a, b) end", true, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.code), LUA_OK);
        lua_pushinteger(L, 5);
        lua_pushinteger(L, 3);
        EXPECT_EQ(ScriptManager::PCall(L, 1), c.ok) << c.code;
        EXPECT_EQ(lua_gettop(L), c.results) << c.code;
        lua_settop(L, 0);

        ASSERT_EQ(luaL_dostring(L, c.code), LUA_OK);
        lua_pushinteger(L, 5);
        lua_pushinteger(L, 3);
        EXPECT_EQ(ScriptManager::PCallN(L, 2, 1), c.ok) << c.code;
        EXPECT_EQ(lua_gettop(L), c.ok ? 1 : 0) << c.code;
        lua_settop(L, 0);
    }
}

}  // namespace
