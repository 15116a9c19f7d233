// The Math functions as a game calls them; the cases are in lua/math/.

#include "LuaCaseFixture.h"

namespace MathScriptTest {

using ScriptTest::RunLuaFile;

class MathScriptFunctions : public ScriptTest::LuaCaseFixture {
protected:
    void SetUp() override {
        LuaCaseFixture::SetUp();
        // A failed assertion in SetUp makes the test framework skip the test body, so no case runs
        // without its helpers.
        ASSERT_TRUE(RunLuaFile("math/common.lua"));
    }
};

// The checks are in Lua; the test passes when RunLuaFile returns true.
TEST_F(MathScriptFunctions, VectorArithmetic) { EXPECT_TRUE(RunLuaFile("math/vector_arithmetic.lua")); }

TEST_F(MathScriptFunctions, AngleDeltasAreSignedTurnsAboutTheirAxis) {
    EXPECT_TRUE(RunLuaFile("math/angle_deltas.lua"));
}

TEST_F(MathScriptFunctions, Quaternions) { EXPECT_TRUE(RunLuaFile("math/quaternions.lua")); }

TEST_F(MathScriptFunctions, RaysAndLines) { EXPECT_TRUE(RunLuaFile("math/rays.lua")); }

TEST_F(MathScriptFunctions, InPlaceTwinsChangeOnlyAUserdataArgument) {
    EXPECT_TRUE(RunLuaFile("math/in_place.lua"));
}

TEST_F(MathScriptFunctions, WrongArgumentsReadAsNeutralValuesAndAreReported) {
    EXPECT_TRUE(RunLuaFile("math/wrong_arguments.lua"));
}

}  // namespace MathScriptTest
