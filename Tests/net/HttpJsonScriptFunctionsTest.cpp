// Script values to JSON text and back through the Http functions
// (HttpToJson, HttpParseJson), from Lua case tables (lua/json/); the text
// checked by Python's reader.

#include "../script/ScriptTestSupport.h"
#include "../support/CommandOutput.h"

#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using ScriptTest::RunLuaFile;

class ScriptJson : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        RegisterScriptCollection(GetScriptCollection_Http());
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        ASSERT_TRUE(RunLuaFile("json/common.lua"));
    }
};

TEST_F(ScriptJson, WritesValuesAsCompactText) { EXPECT_TRUE(RunLuaFile("json/writes.lua")); }

TEST_F(ScriptJson, ReadsTextAsValues) { EXPECT_TRUE(RunLuaFile("json/reads.lua")); }

TEST_F(ScriptJson, TablesComeBackEqual) { EXPECT_TRUE(RunLuaFile("json/round_trip.lua")); }

// Python's reader takes every text the writer makes: a string with a quote
// and a line break, and 10^4 random tables with cycles, shared tables,
// non-finite numbers, keys of every kind and text that is not UTF-8.
TEST_F(ScriptJson, PythonReadsWhatTheWriterWrites) {
    ASSERT_TRUE(RunLuaFile("json/random_tables.lua"));
    const std::string path = testing::TempDir() + "script_json_texts.txt";
    {
        std::ofstream file(path, std::ios::binary);
        lua_getglobal(L, "json_texts");
        const size_t count = lua_rawlen(L, -1);
        ASSERT_EQ(count, 10000u);
        for (size_t i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, int(i));
            size_t length = 0;
            const char* const text = lua_tolstring(L, -1, &length);
            ASSERT_NE(text, nullptr);
            ASSERT_EQ(memchr(text, '\n', length), nullptr) << "compact text has no line breaks";
            file.write(text, std::streamsize(length)).put('\n');
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    std::string output;
    EXPECT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' '" JSON_TEXTS_CHECK "' '" + path + "' 2>&1", output))
        << output;
    EXPECT_EQ(output, "10000\n");
}

} // namespace
