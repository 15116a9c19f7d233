// Path parts, Symbol comparisons, UTF-8 counting and cutting, and the debug
// and database calls that do nothing, from Lua.

#include "ScriptTestSupport.h"

namespace {

using ScriptTest::RunLuaFile;

class ScriptTextFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
    }
};

TEST_F(ScriptTextFunctions, PathParts) { EXPECT_TRUE(RunLuaFile("text/paths.lua")); }

TEST_F(ScriptTextFunctions, SymbolComparisons) { EXPECT_TRUE(RunLuaFile("text/symbols.lua")); }

TEST_F(ScriptTextFunctions, UTF8LengthAndTruncate) { EXPECT_TRUE(RunLuaFile("text/utf8.lua")); }

TEST_F(ScriptTextFunctions, DebugAndDatabaseCallsDoNothing) { EXPECT_TRUE(RunLuaFile("text/debug_calls.lua")); }

} // namespace
