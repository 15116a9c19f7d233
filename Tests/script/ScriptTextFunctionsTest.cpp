// Path parts, Symbol comparisons, UTF-8 counting and cutting, and the debug
// and database calls that do nothing, from Lua.

#include "ScriptTestSupport.h"

#include <lua.hpp>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

class ScriptTextFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
    }
};

TEST_F(ScriptTextFunctions, PathParts) {
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            -- path, StringPath, StringFilename
            {"a/b/c.lua", "a/b/", "c.lua"},
            {"a\\b\\c.lua", "a\\b\\", "c.lua"},
            {"a\\b/c.lua", "a\\", "b/c.lua", "the last backslash wins over a later slash"},
            {"a/b\\c.lua", "a/b\\", "c.lua"},
            {"pack.qbarch!x.scene", "", "x.scene", "after the archive mark"},
            {"dir/pack!x/y.lua", "dir/pack!x/", "x/y.lua", "the mark wins over separators"},
            {"plain.lua", "", "plain.lua"},
            {"ends/", "ends/", ""},
            {"", "", ""},
            {12, "", "12", "a number is its text"},
            {nil, "", ""},
            {{}, "", "", "a table counts as the empty text"},
        }
        for i, c in ipairs(cases) do
            local why = "row " .. i .. " " .. (c[4] or "")
            expect_eq(StringPath(c[1]), c[2], why)
            expect_eq(StringFilename(c[1]), c[3], why)
        end
    )"));
}

TEST_F(ScriptTextFunctions, SymbolComparisons) {
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {SymbolCompare, "Hero", "hero", true, "case is ignored"},
            {SymbolCompare, "Hero", "Hera", false},
            {SymbolCompare, Symbol("Door"), "DOOR", true},
            {SymbolCompare, Symbol("Door"), Symbol("door"), true},
            {SymbolCompare, "", "", true},
            {SymbolStringCompare, Symbol("Gate"), "gate", true},
            {SymbolStringCompare, "Gate", "Gates", false},
            {SymbolStringCompare, "Gate", nil, false},
        }
        for i, c in ipairs(cases) do
            expect_eq(c[1](c[2], c[3]), c[4], "row " .. i .. " " .. (c[5] or ""))
        end
    )"));
}

// Characters are counted by their first byte only; invalid bytes are one
// byte each and a sequence cut short by the end still counts.
TEST_F(ScriptTextFunctions, UTF8LengthAndTruncate) {
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            -- text, length, {count, cut}...
            {"", 0, {0, ""}, {3, ""}},
            {"abc", 3, {0, ""}, {2, "ab"}, {3, "abc"}, {9, "abc"}, {-1, ""}},
            {"\xC3\xA9\xC3\xA8\xC3\xA0", 3, {1, "\xC3\xA9"}, {2, "\xC3\xA9\xC3\xA8"}, {-5, ""}},
            {"a\xE2\x82\xACz", 3, {1, "a"}, {2, "a\xE2\x82\xAC"}},
            {"\xF0\x9F\x98\x80!", 2, {1, "\xF0\x9F\x98\x80"}},
            {"\x80", 1, {0, ""}, {1, "\x80"}, "a lone continuation byte"},
            {"\xBFx", 2, {1, "\xBF"}},
            {"\xFF\xFEa", 3, {2, "\xFF\xFE"}, "bytes that start nothing"},
            {"\xF8\x88\x80\x80\x80", 5, {1, "\xF8"}, "a five-byte form is not a lead"},
            {"\xC0\xAFx", 2, {1, "\xC0\xAF"}, "an overlong slash is still two bytes"},
            {"\xE0\x80\xAFx", 2, {1, "\xE0\x80\xAF"}, "overlong in three bytes"},
            {"\xED\xA0\x80x", 2, {1, "\xED\xA0\x80"}, "a surrogate is not split"},
            {"ab\xE2\x82", 3, {2, "ab"}, {3, "ab\xE2\x82"}, "cut short by the end"},
            {"a\xF0", 2, {1, "a"}},
            {"\xC3" .. "A", 1, {0, ""}, {1, "\xC3" .. "A"}, "the next byte is not examined"},
            {"a\0b", 3, {2, "a\0"}, "an embedded zero is a character"},
            {12345, 5, {2, "12"}, "a number is its text"},
            {nil, 0, {1, ""}},
        }
        for i, c in ipairs(cases) do
            local why = "row " .. i
            if type(c[#c]) == "string" then why = why .. " " .. c[#c] end
            expect_eq(UTF8Length(c[1]), c[2], why)
            for j = 3, #c do
                if type(c[j]) == "table" then
                    expect_eq(UTF8Truncate(c[1], c[j][1]), c[j][2], why .. " count " .. c[j][1])
                end
            end
        end
    )"));
}

TEST_F(ScriptTextFunctions, DebugAndDatabaseCallsDoNothing) {
    const int errors = CountReports(*mpConsole, "ScriptError");
    EXPECT_TRUE(RunLua(R"(
        local function pack(...) return {n = select('#', ...), ...} end
        local cases = {
            -- function, results of (1, "x")
            {Trace, {}},
            {BreakIntoDebugger, {1, "x"}},
            {ValidateMemory, {1, "x"}},
            {TrackK3Object, {}},
            {DebugPrintLuaMemoryStats, {}},
            {DisableStats, {}},
            {SQLConnect, {1, "x", false}},
            {SQLDisconnect, {1, "x"}},
            {SQLSetLanguage, {}},
            {SQLSetProjectName, {}},
        }
        for i, c in ipairs(cases) do
            local got = pack(c[1](1, "x"))
            expect_eq(got.n, #c[2], "row " .. i)
            for j = 1, #c[2] do expect_eq(got[j], c[2][j], "row " .. i .. " result " .. j) end
        end
        local one = pack(SQLConnect("db"))
        expect_eq(one.n, 2)
        expect_eq(one[1], "db")
        expect_eq(one[2], false)
        expect_eq(select('#', SQLConnect()), 1)
    )"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), errors);
}

} // namespace
