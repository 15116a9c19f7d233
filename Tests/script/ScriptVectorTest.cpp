/*
 * Runs Lua snippets against the engine's script bindings for Vector3 and Symbol, then checks Polar
 * conversions directly in C++. The fixture registers three C++ helpers as Lua globals, so a script
 * can make engine values and get a vector back as plain numbers. Each script checks its own
 * results with expect_eq. The C++ side asserts that the script ran and, in three tests, counts the
 * ScriptError reports, which tells reported refusals from raised Lua errors. The Polar tests need
 * no Lua state.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"

#include <lua.hpp>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

// ReadVector3(v) -> x, y, z, whether the argument slot now holds a Vector3;
// nil when the argument is no Vector3.
int ReadVector3(lua_State* L) {
    const Vector3* value = ScriptManager::GetVector3(L, 1);
    if (!value) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    // Copied while slot 1 still holds the value: clearing the stack drops the reference that keeps
    // a userdata alive, so the pointer must not be read after that.
    const Vector3 copy = *value;
    // Has to come after GetVector3 and before the stack is cleared. For a table or text argument
    // it is true only if the reader put a Vector3 in the slot.
    const bool replaced = ScriptManager::IsVector3(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, copy.x);
    lua_pushnumber(L, copy.y);
    lua_pushnumber(L, copy.z);
    lua_pushboolean(L, replaced);
    return 4;
}

int MakeVector3(lua_State* L) {
    // lua_tonumber gives 0 for a missing or non-numeric argument, so MakeVector3(1) would make (1,
    // 0, 0). All three arguments are read before the stack is cleared.
    const Vector3 value(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)));
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, value);
    return 1;
}

// MakeSymbol(name or Symbol) -> the Symbol the reader gives.
int MakeSymbol(lua_State* L) {
    // Takes a Symbol as well as a name, which lets a script check that a Symbol reads as itself.
    // The value is held in a local, since the argument leaves the stack next.
    const Symbol value = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, value);
    return 1;
}

class ScriptVectorTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        // The base set-up runs before the registrations, which write globals into the inherited
        // state L.
        ScriptFixture::SetUp();
        lua_register(L, "ReadVector3", &ReadVector3);
        lua_register(L, "MakeVector3", &MakeVector3);
        lua_register(L, "MakeSymbol", &MakeSymbol);
    }
};

// Only the keys x, y and z count, so {7, 8, 9} reads as (0, 0, 0). A missing field or one with
// non-numeric text gives 0 for that component alone: {x = "4", y = "no", z = 2} is still accepted
// as (4, 0, 2).
TEST_F(ScriptVectorTest, ReaderAcceptsTablesTextAndUserdataAndReplacesTheSlot) {
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {name = "table without z", arg = {x = 1, y = 2}, want = {1, 2, 0}},
            {name = "table with text fields", arg = {x = "4", y = "no", z = 2}, want = {4, 0, 2}},
            {name = "array-style table", arg = {7, 8, 9}, want = {0, 0, 0}},
            {name = "text form", arg = "1,2,3", want = {1, 2, 3}},
            {name = "userdata", arg = MakeVector3(4, 5, 6), want = {4, 5, 6}},
        }
        for _, c in ipairs(cases) do
            local x, y, z, replaced = ReadVector3(c.arg)
            expect_eq(x, c.want[1], c.name .. ": x")
            expect_eq(y, c.want[2], c.name .. ": y")
            expect_eq(z, c.want[3], c.name .. ": z")
            expect_eq(replaced, true, c.name .. ": the slot holds the Vector3")
        end
        -- nothing else is a Vector3; each refusal is one report
        for _, bad in ipairs({5, true, MakeSymbol("Hero"), print}) do
            expect_eq(ReadVector3(bad), nil, "refused: " .. type(bad))
        end
        expect_eq(ReadVector3(), nil, "missing argument")
    )", "vector_reader.lua"));
    // The four values of the refusal loop and the call without an argument make five. The fields
    // read as 0 in the accepted tables add no report.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 5);
}

// Unknown keys read as nil, and writing them changes nothing. The metamethods are also called
// directly with a Symbol, because normal syntax would use the Symbol's own metatable. Both are
// userdata, so the Lua type alone can't tell them apart and the metamethods must check for a
// Vector3.
TEST_F(ScriptVectorTest, FieldsReadAndWriteOnlyTheThreeComponents) {
    EXPECT_TRUE(RunLua(R"(
        local v = MakeVector3(1, 2, 3)
        expect_eq(v.x, 1) expect_eq(v.y, 2) expect_eq(v.z, 3)
        for _, key in ipairs({"w", "xy", "X", 1}) do
            expect_eq(v[key], nil, "reading " .. tostring(key))
        end
        v.w = 9
        expect_eq(v.w, nil, "writing w is ignored")
        v.x = 7
        v.y = "oops"
        v.z = "5"
        expect_eq(v.x, 7, "x written")
        expect_eq(v.y, 2, "a non-number leaves y")
        expect_eq(v.z, 5, "a numeric text is a number")
        expect_eq(tostring(v), "7.000000,2.000000,5.000000", "text form")

        -- the metamethods reached through getmetatable refuse other values
        local meta = getmetatable(v)
        local symbol = MakeSymbol("Hero")
        expect_eq(meta.__index(symbol, "x"), nil, "reading a Symbol's x")
        meta.__newindex(symbol, "x", 1)
        expect_eq(meta.__index({x = 1}, "x"), nil, "reading a table's x")
        expect_eq(meta.__tostring(symbol), "", "text of a Symbol")
        expect_eq(meta.__eq(symbol, symbol), false, "Symbols are no Vector3")
    )", "vector_fields.lua"));
}

// Lua finds an arithmetic metamethod on either operand, so the handler must also accept the
// Vector3 as the second one, as in "1,1,1" + a. Fields missing from a table count as 0: (1, 2, 3)
// + {x = 1} is (2, 2, 3). A number only scales, and two vectors multiply to 1*4 + 2*5 + 3*6 = 32.
TEST_F(ScriptVectorTest, OperatorsTakeEveryVectorFormAndRaiseOnOthers) {
    EXPECT_TRUE(RunLua(R"(
        local a = MakeVector3(1, 2, 3)
        local b = MakeVector3(4, 5, 6)
        local results = {
            {name = "a + b", value = a + b, want = {5, 7, 9}},
            {name = "a + table", value = a + {x = 1}, want = {2, 2, 3}},
            {name = "text + a", value = "1,1,1" + a, want = {2, 3, 4}},
            {name = "b - a", value = b - a, want = {3, 3, 3}},
            {name = "-a", value = -a, want = {-1, -2, -3}},
            {name = "2 * a", value = 2 * a, want = {2, 4, 6}},
            {name = "a * 2", value = a * 2, want = {2, 4, 6}},
        }
        for _, r in ipairs(results) do
            local x, y, z = ReadVector3(r.value)
            expect_eq(type(r.value), "userdata", r.name .. " is a new Vector3")
            expect_eq(x, r.want[1], r.name .. ": x")
            expect_eq(y, r.want[2], r.name .. ": y")
            expect_eq(z, r.want[3], r.name .. ": z")
        end
        expect_eq(a * b, 32, "two vectors give the dot product")
        expect_eq(a.x, 1, "operands are not changed")

        local raising = {
            {name = "a + 1", run = function() return a + 1 end, got = "got number"},
            {name = "1 - a", run = function() return 1 - a end, got = "got number"},
            {name = "a * true", run = function() return a * true end, got = "got boolean"},
            {name = "a + symbol", run = function() return a + MakeSymbol("x") end, got = "got userdata"},
        }
        for _, r in ipairs(raising) do
            local ok, message = pcall(r.run)
            expect_eq(ok, false, r.name .. " raises")
            assert(string.find(message, "Vector3 expected, " .. r.got, 1, true), r.name .. ": " .. tostring(message))
        end
    )", "vector_operators.lua"));
    // Wrong operands raise an error that pcall catches, unlike the reader's refusals, which are
    // reported and let the script go on.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
}

// Lua calls __eq only when both operands have the same basic type, so comparing with a table or a
// string is false before the metamethod is reached. The two near cases place the tolerance between
// 1e-5 and 1e-3 without fixing its exact value.
TEST_F(ScriptVectorTest, EqualityAllowsRoundingButNeverMatchesTables) {
    EXPECT_TRUE(RunLua(R"(
        local a = MakeVector3(1, 2, 3)
        local cases = {
            {name = "same", other = MakeVector3(1, 2, 3), want = true},
            {name = "1e-5 apart", other = MakeVector3(1, 2.00001, 3), want = true},
            {name = "1e-3 apart", other = MakeVector3(1, 2, 3.001), want = false},
            {name = "a table of the same values", other = {x = 1, y = 2, z = 3}, want = false},
            {name = "its text", other = "1,2,3", want = false},
        }
        for _, c in ipairs(cases) do
            expect_eq(a == c.other, c.want, c.name)
        end
    )", "vector_equality.lua"));
}

TEST_F(ScriptVectorTest, SymbolsCompareConcatenateAndPrintByHash) {
    // The expected text is built from the C++ hash of the same name and handed to the script as a
    // global, so it must be set before the script runs.
    const std::string expectedText = std::string("symbol: \"") + Symbol("Hero").AsCrcText() + "\"";
    lua_pushstring(L, expectedText.c_str());
    lua_setglobal(L, "heroText");
    // In Lua, .. binds tighter than ==, so the joined Symbol is what gets compared. Concatenation
    // takes a Symbol on the left and text on the right: even the number 5 raises there, although
    // MakeSymbol accepts 12 as "12".
    EXPECT_TRUE(RunLua(R"(
        local hero = MakeSymbol("Hero")
        expect_eq(hero == MakeSymbol(hero), true, "a Symbol reads as itself")
        expect_eq(hero == MakeSymbol("Villain"), false, "other names differ")
        expect_eq(hero .. "Pack" == MakeSymbol("HeroPack"), true, "concatenation hashes the joined name")
        expect_eq((hero .. "") == hero, true, "empty text keeps the Symbol")
        expect_eq(tostring(hero), heroText, "text form shows the hash")
        expect_eq(tostring(MakeSymbol(12)) == tostring(MakeSymbol("12")), true, "a number is its text")

        local raising = {
            function() return hero .. 5 end,
            function() return "Super" .. hero end,
            function() return hero .. hero end,
        }
        for i, run in ipairs(raising) do
            local ok, message = pcall(run)
            expect_eq(ok, false, "concatenation " .. i .. " raises")
            assert(string.find(tostring(message), "string expected", 1, true), tostring(message))
        end

        expect_eq(tostring(MakeSymbol({})), 'symbol: "0"', "a table gives the empty Symbol")
    )", "symbols.lua"));
    // The one report comes from MakeSymbol({}). The three concatenation errors are caught by pcall
    // and don't count.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 1);
}

// ---- Polar ------------------------------------------------------------------------------

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// Yaw is 0 along +z and grows towards +x, so (5, 0, 0) has yaw pi/2. Pitch is negated: straight up
// gives -pi/2. The tiny vector, about 4e-11 long, gets radius 1 like the zero vector, yet its
// equal x and z still give a yaw of pi/4.
TEST(Polar, ConvertsFromVectorsWithLengthYawAndNegatedPitch) {
    struct Case {
        const char* name;
        Vector3 v;
        Polar want;
    };
    const Case cases[] = {
        {"up", {0, 1, 0}, {1, 0, -kHalfPi}},
        {"down, scaled", {0, -3, 0}, {3, 0, kHalfPi}},
        {"forward", {0, 0, 2}, {2, 0, 0}},
        {"right", {5, 0, 0}, {5, kHalfPi, 0}},
        {"behind", {0, 0, -1}, {1, std::numbers::pi_v<float>, 0}},
        {"zero keeps radius 1", {0, 0, 0}, {1, 0, 0}},
        {"tiny: angles from the raw components", {3e-11f, 0, 3e-11f}, {1, kHalfPi / 2, 0}},
    };
    for (const Case& c : cases) {
        // A new Polar for each case keeps the radius and angles of one case out of the next.
        Polar p;
        p.SetFromVector3(c.v);
        EXPECT_NEAR(p.mR, c.want.mR, 1e-6f) << c.name;
        EXPECT_NEAR(p.mTheta, c.want.mTheta, 1e-6f) << c.name;
        EXPECT_NEAR(p.mPhi, c.want.mPhi, 1e-6f) << c.name;
    }
    Polar zero;
    zero.SetFromVector3(Vector3::Zero);
    // EXPECT_NEAR can't tell -0 from 0, so the sign bit is checked apart from the table.
    EXPECT_TRUE(std::signbit(zero.mPhi)) << "the zero vector's pitch is -0";

    Polar notANumber;
    notANumber.SetFromVector3(Vector3(NAN, 0, 1));
    EXPECT_EQ(notANumber.mR, 1.0f) << "a NaN length keeps radius 1";
}

// A positive pitch here raises y, while SetFromVector3 gives a positive pitch to a vector pointing
// down. The two conversions are therefore not inverses. In the last case, radius 2 with yaw pi/2
// and pitch pi/4 gives x = y = 2*sin(pi/4), the square root of 2.
TEST(Polar, ConvertsToVectorsAndARoundTripFlipsY) {
    struct Case {
        const char* name;
        Polar p;
        Vector3 want;
    };
    const Case cases[] = {
        {"pitch down a quarter turn", {1, 0, -kHalfPi}, {0, -1, 0}},
        {"yaw a quarter turn", {2, kHalfPi, 0}, {2, 0, 0}},
        {"new Polar", Polar(), {0, 0, 1}},
        {"both", {2, kHalfPi, kHalfPi / 2}, {std::sqrt(2.0f), std::sqrt(2.0f), 0}},
    };
    for (const Case& c : cases) {
        const Vector3 v = c.p.ToVector3();
        EXPECT_NEAR(v.x, c.want.x, 1e-5f) << c.name;
        EXPECT_NEAR(v.y, c.want.y, 1e-5f) << c.name;
        EXPECT_NEAR(v.z, c.want.z, 1e-5f) << c.name;
    }
    Polar p;
    p.SetFromVector3(Vector3(1, 2, 3));
    const Vector3 back = p.ToVector3();
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, -2.0f, 1e-5f);
    EXPECT_NEAR(back.z, 3.0f, 1e-5f);
}

TEST(Polar, TextFormAndEquivalence) {
    const Polar p{1.5f, -0.25f, 2.0f};
    EXPECT_EQ(std::string(p.ToString().c_str()), "1.500000,-0.250000,2.000000");

    // Starts with values that differ from the text, so a component FromString left alone would
    // show.
    Polar read{9, 9, 9};
    read.FromString(String("2.5,3,-4"));
    EXPECT_EQ(read.mR, 2.5f);
    EXPECT_EQ(read.mTheta, 3.0f);
    EXPECT_EQ(read.mPhi, -4.0f);

    struct Case {
        Polar other;
        bool equivalent;
    };
    // A difference of about 5e-7 passes and one of 3e-6 fails, each in a single component, which
    // brackets the tolerance.
    const Case cases[] = {
        {{1.5f, -0.25f, 2.0f}, true},
        {{1.5f + 5e-7f, -0.25f, 2.0f}, true},
        {{1.5f, -0.25f + 3e-6f, 2.0f}, false},
        {{1.5f, -0.25f, 2.0f - 1e-4f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.IsEquivalent(c.other), c.equivalent) << c.other.mR << "," << c.other.mTheta << "," << c.other.mPhi;
}

}  // namespace
