// Script control, type names, symbols, hashes and script enumerations,
// called from Lua as a game calls them.

#include "ScriptTestSupport.h"

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/script/HarrowellHash.h"

#include <lua.hpp>

#include <cstring>

namespace ControlTest {
struct Widget {
    int32_t mSize = 2;
};
}  // namespace ControlTest
ENGINE_STRUCT_TYPE_NAME(ControlTest::Widget);

namespace {

using ScriptTest::RunLua;

class ScriptControlFunctions : public ScriptTest::ScriptFixture {
protected:
    void TearDown() override {
        HarrowellHash::SetKeyOverride(nullptr, 0);
        ScriptFixture::TearDown();
    }
};

// Texts, numbers and Symbols: each row is {function, argument, expected text}.
TEST_F(ScriptControlFunctions, SymbolAndNumberTexts) {
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {SymbolToCRC, CRCToSymbol("12345"), "12345"},
            {SymbolToCRC, CRCToSymbol("18446744073709551615"), "18446744073709551615"},
            {SymbolToCRC, CRCToSymbol("99999999999999999999"), "18446744073709551615", "beyond 64 bits"},
            {SymbolToCRC, CRCToSymbol("  42abc"), "42", "white space skipped, stops at a letter"},
            {SymbolToCRC, CRCToSymbol("-5"), "0", "a sign is no digit"},
            {SymbolToCRC, CRCToSymbol(""), "0"},
            {SymbolToCRC, CRCToSymbol(nil), "0"},
            {SymbolToCRC, CRCToSymbol(7), "7", "a number is its text"},
            {Hex64ToDec, "ff", "255"},
            {Hex64ToDec, "0xFF", "255"},
            {Hex64ToDec, "  1aZ", "26"},
            {Hex64ToDec, "zz", "0"},
            {Hex64ToDec, "0x", "0"},
            {Hex64ToDec, "ffffffffffffffff", "18446744073709551615"},
            {Hex64ToDec, "1ffffffffffffffff", "18446744073709551615"},
            {SymbolToString, StringToSymbol("anything"), ""},
            {SymbolToString, "text", ""},
            {SymbolToCRC, Base64ToSymbol("AQIDBAUGBwg="), "72623859790382856", "big-endian"},
            {SymbolToCRC, Base64ToSymbol("//////////8="), "18446744073709551615"},
        }
        for i, c in ipairs(cases) do
            expect_eq(c[1](c[2]), c[3], "row " .. i .. " " .. (c[4] or ""))
        end
        for _, name in ipairs({"Player", "player", "", "a b c"}) do
            expect_eq(SymbolToCRC(StringToSymbol(name)), SymbolToCRC(name), name)
        end
        expect_eq(SymbolToCRC("Player"), SymbolToCRC("PLAYER"), "names fold case")
    )"));
}

TEST_F(ScriptControlFunctions, Base64OtherThanEightBytesGivesNil) {
    EXPECT_TRUE(RunLua(R"(
        for _, text in ipairs({"AQID", "AQIDBAUGBw", "AQIDBAUGBwgJ", "", "!!!!!!!!!!!!", 5}) do
            expect_eq(Base64ToSymbol(text), nil, tostring(text))
        end
    )"));
}

// The CRC-32 of the four texts as one, read as a signed 32-bit number.
TEST_F(ScriptControlFunctions, GicChainsTheFourTexts) {
    EXPECT_TRUE(RunLua(R"(
        expect_eq(gic("a", "b", "c", "d"), -310194927)
        expect_eq(gic("abcd", "", "", ""), gic("a", "b", "c", "d"))
        expect_eq(gic("ab", nil, "cd"), gic("abcd"))
        expect_eq(gic("hello world"), 222957957)
        expect_eq(gic("abcd", "", "", "", "ignored"), gic("abcd"))
        expect_eq(gic(), 0)
    )"));
}

// Expected values from an independent HMAC-SHA-256 (Python's hmac module).
TEST_F(ScriptControlFunctions, HarrowellHashUsesTheKeySetting) {
    const char key[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(HarrowellHash::SetKeyOverride(key, sizeof(key) - 1));
    EXPECT_TRUE(RunLua(R"(
        expect_eq(HarrowellHashString("The quick brown fox"),
                  "8e603c278c2cbd82ec287abd734e5e707afc29d0c48a54008eb24ef25a0f1e90")
        keyed = HarrowellHashString("x")
    )"));
    struct Case {
        const char* mKey;
        const char* mWhy;
    };
    const Case refused[] = {
        {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", "upper case"},
        {"0123456789abcdef", "short"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg", "not hexadecimal"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(HarrowellHash::SetKeyOverride(c.mKey, std::strlen(c.mKey))) << c.mWhy;
    EXPECT_TRUE(RunLua(R"(expect_eq(HarrowellHashString("x"), keyed, "a refused key changes nothing"))"));
    ASSERT_TRUE(HarrowellHash::SetKeyOverride(nullptr, 0));
    EXPECT_TRUE(RunLua(R"(
        local builtIn = HarrowellHashString("x")
        assert(builtIn ~= keyed, "the built-in key is back")
        assert(#builtIn == 64 and builtIn:match("^[0-9a-f]+$"), builtIn)
    )"));
}

TEST_F(ScriptControlFunctions, TypeNamesOfValues) {
    ControlTest::Widget widget;
    ScriptManager::PushValue(L, &widget, GetMetaClassDescription<ControlTest::Widget>());
    lua_setglobal(L, "widget");
    ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
    lua_setglobal(L, "vector");
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {nil, "nil"}, {true, "boolean"}, {1, "number"}, {"s", "string"}, {print, "function"},
            {{}, "table"}, {vector, "userdata"}, {coroutine.create(print), "thread"},
            {widget, "ControlTest::Widget", "the normalised type name"},
        }
        for i, c in ipairs(cases) do
            expect_eq(TypeName(c[1]), c[2], "row " .. i .. " " .. (c[3] or ""))
        end
        expect_eq(TypeName(), "", "no argument")
        expect_eq(IsScriptObject(widget), true)
        expect_eq(IsScriptObject({}), false)
        expect_eq(IsScriptObject({__ScriptObject = 1}), false)
        expect_eq(ValidateK3Object(widget), true)
        expect_eq(ValidateK3Object({}), false)
        expect_eq(ValidateK3Object(nil), false)
    )"));
}

TEST_F(ScriptControlFunctions, ValidateReportsValuesThatAreNoObjects) {
    const uint32_t before = ScriptManager::GetReportCount("ScriptError");
    EXPECT_TRUE(RunLua(R"(expect_eq(ValidateK3Object(3), false))"));
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), before + 1);
}

TEST_F(ScriptControlFunctions, ColorDefaultsItsAlphaToOne) {
    EXPECT_TRUE(RunLua(R"(
        local c = Color(0.25, 0.5, 0.75)
        expect_eq(c.r, 0.25) expect_eq(c.g, 0.5) expect_eq(c.b, 0.75) expect_eq(c.a, 1)
        expect_eq(Color(1, 1, 1, 0).a, 0, "a given alpha stays")
    )"));
}

TEST_F(ScriptControlFunctions, DoStringReturnsItsResultsAsTexts) {
    EXPECT_TRUE(RunLua(R"(
        local a, b = DoString("return 1, 'a'")
        expect_eq(a, "1") expect_eq(b, "a")
        expect_eq(DoString("return +"), "FAILED", "does not compile")
        expect_eq(select("#", DoString("local x = 1")), 0)
    )"));
}

TEST_F(ScriptControlFunctions, CurrentScriptNameAndNextScript) {
    EXPECT_TRUE(RunLua(R"(
        ScriptManagerSetCurrentScriptName("intro.lua")
        local a, b, name = ScriptManagerGetCurrentScriptName(1, 2)
        expect_eq(a, 1, "arguments come back") expect_eq(b, 2)
        expect_eq(name, "intro.lua")
        LoadScript("next.lua")
    )"));
    String next;
    EXPECT_TRUE(ScriptManager::TakeNextScript(next));
    EXPECT_EQ(next, "next.lua");
    EXPECT_FALSE(ScriptManager::TakeLoadedFlag());
}

TEST_F(ScriptControlFunctions, TheFirstEnumerationOfANameWins) {
    EXPECT_TRUE(RunLua(R"(
        ScriptEnumSetValues("Door State", "Open", "Shut", 3)
        ScriptEnumSetValues("Door State", "Ajar")
    )"));
    MetaClassDescription* const type = FindMetaClassDescription(Symbol("ScriptEnum:DoorState"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(ScriptEnum::GetValues(type), (std::vector<String>{"Open", "Shut", "3"}));
    EXPECT_EQ(type->mFlags & 0xffff, 0x860cu);
    ASSERT_NE(type->FindMember("mCurValue"), nullptr);
    // The value is a String: its text operations are the String's.
    ScriptEnum value;
    value.mCurValue = "Shut";
    String text;
    EXPECT_EQ(PerformMetaOperationDefault(&value, type, nullptr, eMetaOpToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Shut");
}

TEST_F(ScriptControlFunctions, DeveloperUtilitiesHandTheirArgumentsBack) {
    EXPECT_TRUE(RunLua(R"(
        for _, f in ipairs({VantleFunc, VantleFunc2, VantleFunc3}) do
            local a, b = f(1, "x")
            expect_eq(a, 1) expect_eq(b, "x")
        end
    )"));
}

}  // namespace
