// The Lua library is built as the engine needs it: float numbers printed
// with seven significant digits and read with strtof, and long chunk ids.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace {

class LuaState : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // Runs a chunk that returns one value and gives it as text.
    std::string Eval(const std::string& chunk, const std::string& name = "=test") {
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), name.c_str()) != LUA_OK ||
            lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string result = luaL_tolstring(L, -1, nullptr);
        lua_pop(L, 2);
        return result;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaState, NumbersAreSinglePrecisionFloats) {
    static_assert(sizeof(lua_Number) == sizeof(float));
    struct Case {
        const char* chunk;
        const char* expected;
    };
    const Case cases[] = {
        {"return 0.1", "0.1"},
        {"return 1/3", "0.3333333"},
        {"return 16777217 == 16777216", "true"},  // past the 24-bit mantissa
        {"return 16777216", "1.677722e+07"},
        {"return tonumber('2.5') * 2", "5"},
        {"return 7 % 3", "1"},
        {"return 2^10", "1024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
}

TEST_F(LuaState, ChunkIdsKeepLongSourceNames) {
    static_assert(LUA_IDSIZE == 120);
    const std::string name = "@" + std::string(100, 'x') + ".lua";
    const std::string message = Eval("error('boom')", name);
    EXPECT_NE(message.find(std::string(100, 'x') + ".lua:1: boom"), std::string::npos) << message;
}

TEST_F(LuaState, CoroutinesYieldAndResume) {
    EXPECT_EQ(Eval("local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                   "local first = co(1) return first + co(10)"),
              "22");
}

} // namespace
