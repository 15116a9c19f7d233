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
// A described type with a single member, so that a pushed object has a registered type name for
// the script to ask for.
struct Widget {
    int32_t mSize = 2;
};
}  // namespace ControlTest
ENGINE_STRUCT_TYPE_NAME(ControlTest::Widget);

namespace {

using ScriptTest::RunLua;
using ScriptTest::RunLuaFile;

class ScriptControlFunctions : public ScriptTest::ScriptFixture {
protected:
    // The key setting is reached without the Lua state and stays until it is set again. It is
    // dropped here as well because a failed ASSERT leaves the test body before its own reset, and
    // later tests would then hash with this test's key.
    void TearDown() override {
        HarrowellHash::SetKeyOverride(nullptr, 0);
        ScriptFixture::TearDown();
    }
};

TEST_F(ScriptControlFunctions, SymbolAndNumberTexts) { EXPECT_TRUE(RunLuaFile("control/symbol_texts.lua")); }

TEST_F(ScriptControlFunctions, Base64OtherThanEightBytesGivesNil) { EXPECT_TRUE(RunLuaFile("control/base64.lua")); }

TEST_F(ScriptControlFunctions, GicChainsTheFourTexts) { EXPECT_TRUE(RunLuaFile("control/gic.lua")); }

// Expected values from an independent HMAC-SHA-256 (Python's hmac module).
TEST_F(ScriptControlFunctions, HarrowellHashUsesTheKeySetting) {
    const char key[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // The array has 65 bytes, 64 digits and the closing zero; the length passed is 64, without the
    // zero.
    ASSERT_TRUE(HarrowellHash::SetKeyOverride(key, sizeof(key) - 1));
    // `keyed` is a global on purpose: each RunLua is a chunk of its own, and the two later chunks
    // compare with this hash.
    EXPECT_TRUE(RunLua(R"(
        expect_eq(HarrowellHashString("The quick brown fox"),
                  "8e603c278c2cbd82ec287abd734e5e707afc29d0c48a54008eb24ef25a0f1e90")
        keyed = HarrowellHashString("x")
    )"));
    struct Case {
        const char* mKey;
        const char* mWhy;
    };
    // Each key breaks one rule and keeps the others: the first and the last have 64 characters,
    // the second has 16 correct digits.
    const Case refused[] = {
        {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", "upper case"},
        {"0123456789abcdef", "short"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg", "not hexadecimal"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(HarrowellHash::SetKeyOverride(c.mKey, std::strlen(c.mKey))) << c.mWhy;
    EXPECT_TRUE(RunLua(R"(expect_eq(HarrowellHashString("x"), keyed, "a refused key changes nothing"))"));
    // Null with length 0 is accepted, unlike the short key above: it ends the override, and
    // hashing goes back to the built-in key.
    ASSERT_TRUE(HarrowellHash::SetKeyOverride(nullptr, 0));
    EXPECT_TRUE(RunLua(R"(
        local builtIn = HarrowellHashString("x")
        assert(builtIn ~= keyed, "the built-in key is back")
        assert(#builtIn == 64 and builtIn:match("^[0-9a-f]+$"), builtIn)
    )"));
}

TEST_F(ScriptControlFunctions, TypeNamesOfValues) {
    ControlTest::Widget widget;
    // PushValue leaves the object on the stack and lua_setglobal pops it under its name, so the
    // file finds `widget` and `vector` as globals and the stack ends as it began.
    ScriptManager::PushValue(L, &widget, GetMetaClassDescription<ControlTest::Widget>());
    lua_setglobal(L, "widget");
    ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
    lua_setglobal(L, "vector");
    EXPECT_TRUE(RunLuaFile("control/type_names.lua"));
}

TEST_F(ScriptControlFunctions, ValidateReportsValuesThatAreNoObjects) {
    const uint32_t before = ScriptManager::GetReportCount("ScriptError");
    EXPECT_TRUE(RunLuaFile("control/validate.lua"));
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), before + 1) << "reported once";
}

TEST_F(ScriptControlFunctions, ColorDefaultsItsAlphaToOne) { EXPECT_TRUE(RunLuaFile("control/color.lua")); }

TEST_F(ScriptControlFunctions, DoStringReturnsItsResultsAsTexts) { EXPECT_TRUE(RunLuaFile("control/do_string.lua")); }

TEST_F(ScriptControlFunctions, DeveloperUtilitiesHandTheirArgumentsBack) {
    EXPECT_TRUE(RunLuaFile("control/developer.lua"));
}

TEST_F(ScriptControlFunctions, CurrentScriptNameAndNextScript) {
    EXPECT_TRUE(RunLua(R"(
        ScriptManagerSetCurrentScriptName("intro.lua")
        local a, b, name = ScriptManagerGetCurrentScriptName(1, 2)
        expect_eq(a, 1, "arguments come back") expect_eq(b, 2)
        expect_eq(name, "intro.lua")
        LoadScript("next.lua")
    )"));
    // LoadScript only leaves the name pending. TakeNextScript hands it over, and the request alone
    // does not raise the loaded flag.
    String next;
    EXPECT_TRUE(ScriptManager::TakeNextScript(next));
    EXPECT_EQ(next, "next.lua");
    EXPECT_FALSE(ScriptManager::TakeLoadedFlag());
}

// The next main script replaces the whole script state: a value that names
// no script is reported and leaves none pending.
TEST_F(ScriptControlFunctions, NoNextScriptFromWhatNamesNone) {
    EXPECT_TRUE(RunLua(R"(
        for _, case in ipairs({
            {"no argument", function() LoadScript() end, "string expected, got no value"},
            {"nil", function() LoadScript(nil) end, "string expected, got nil"},
            {"a table", function() LoadScript({}) end, "string expected, got table"},
            {"the empty text", function() LoadScript("") end, "the empty text names no script"},
        }) do
            expect_report("ScriptError", "LoadScript: argument 1: " .. case[3], case[2], case[1])
        end
    )"));
    // One check after the four refusals is enough: a name left pending by one of them would make
    // TakeNextScript return true.
    String next;
    EXPECT_FALSE(ScriptManager::TakeNextScript(next)) << next.c_str();
}

TEST_F(ScriptControlFunctions, TheFirstEnumerationOfANameWins) {
    EXPECT_TRUE(RunLua(R"(
        ScriptEnumSetValues("Door State", "Open", "Shut", 3)
        ScriptEnumSetValues("Door State", "Ajar")
    )"));
    // The type is found under "ScriptEnum:" and the name without its space, so "Door State"
    // becomes "DoorState". The number 3 is kept as the text "3", and the second call's "Ajar" does
    // not join the values.
    MetaClassDescription* const type = FindMetaClassDescription(Symbol("ScriptEnum:DoorState"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(ScriptEnum::GetValues(type), (std::vector<String>{"Open", "Shut", "3"}));
    // Only the low 16 bits are compared; the higher ones are left out of the check.
    EXPECT_EQ(type->mFlags & 0xffff, 0x860cu);
    ASSERT_NE(type->FindMember("mCurValue"), nullptr);
    // The value is a String: its text operations are the String's.
    ScriptEnum value;
    value.mCurValue = "Shut";
    String text;
    EXPECT_EQ(PerformMetaOperationDefault(&value, type, nullptr, eMetaOpToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Shut");
}

}  // namespace
