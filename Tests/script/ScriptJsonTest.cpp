// The script-value JSON writer and reader themselves: script objects, the
// script stack around both, the fuzzer's saved inputs, the unsigned number
// reader. The Http functions over them run with the net tests.

#include "ScriptTestSupport.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptJsonReader.h"
#include "GameEngine/script/ScriptJsonWriter.h"

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/ScriptJsonFuzzInput.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using ScriptTest::RunLua;

using ScriptJson = ScriptTest::ScriptFixture;

// A script object's table is its marker text while the object exists.
TEST_F(ScriptJson, ScriptObjectsAreWrittenAsTheirMarker) {
    PropertySet set;
    lua_newtable(L);
    ScriptInternal::PushScriptObject(L, &set, GetMetaClassDescription<PropertySet>());
    lua_rawseti(L, -2, 1);
    ScriptJsonWriter writer;
    EXPECT_EQ(writer.ToJson(L, -1), "[\"#scriptObject:1\"]");
    lua_pop(L, 1);
    // The marker reads back as plain text.
    ScriptJsonReader reader(L);
    ASSERT_TRUE(reader.Parse("\"#scriptObject:1\""));
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// Both leave the stack as they found it; a failed read keeps the parser's
// message with the input it stopped at.
TEST_F(ScriptJson, StackIsLeftAsFound) {
    lua_settop(L, 0);
    lua_pushinteger(L, 7);
    ASSERT_TRUE(RunLua("json_sample = {1, {a = {2, 3}}, 'x'}"));
    lua_getglobal(L, "json_sample");
    ScriptJsonWriter writer;
    EXPECT_EQ(writer.ToJson(L, 2), "[1,{\"a\":[2,3]},\"x\"]");
    EXPECT_EQ(writer.ToJson(L, -1), "[1,{\"a\":[2,3]},\"x\"]") << "a writer can be used again";
    EXPECT_EQ(lua_gettop(L), 2);

    const struct {
        std::string text;
        const char* error;  // a part of the message; null: it parses
    } cases[] = {
        {"[1,[2,{\"a\":[3", "premature EOF"},
        {"[1,[2,{\"a\":x", "x"},
        {"5", "could go on"},
        {std::string(200, '['), "127"},
        {"[1,2]", nullptr},
    };
    for (const auto& c : cases) {
        ScriptJsonReader reader(L);
        const bool bParsed = reader.Parse(String(c.text.c_str()));
        EXPECT_EQ(bParsed, c.error == nullptr) << c.text;
        EXPECT_EQ(lua_gettop(L), bParsed ? 3 : 2) << c.text;
        if (c.error)
            EXPECT_NE(reader.GetError().find(c.error), String::npos) << c.text << ": " << reader.GetError();
        lua_settop(L, 2);
    }
    EXPECT_EQ(lua_tointeger(L, 1), 7);
}

// The fuzzer's saved inputs, replayed through its own checks.
TEST_F(ScriptJson, SavedFuzzInputsKeepTheRules) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "script_json");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(ScriptJsonFuzz::CheckInput(L, input.bytes.data(), input.bytes.size())) << input.name;
}

TEST(ParseUnsignedInBase, Digits) {
    const struct {
        const char* text;
        uint32_t base;
        bool bValid;
        uint64_t value;
    } cases[] = {
        {"", 10, true, 0},
        {"12", 10, true, 12},
        {"0012", 10, true, 12},
        {"12a", 10, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
        {"ff", 16, true, 255},
        {"FF", 16, true, 255},
        {"fg", 16, false, 0},
        {"FFFFFFFFFFFFFFFF", 16, true, UINT64_MAX},
        {"10000000000000000", 16, true, 0},  // wraps modulo 2^64
        {"18446744073709551616", 10, true, 0},
        {"zz", 36, true, 35 * 36 + 35},
        {"2", 2, false, 0},
        {"101", 2, true, 5},
    };
    for (const auto& c : cases) {
        uint64_t value = 99;
        EXPECT_EQ(ParseUnsignedInBase(c.text, strlen(c.text), c.base, value), c.bValid) << c.text;
        if (c.bValid)
            EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace
