// The Math functions as a game calls them. Expected values are worked out by
// hand from the formulas: axes, right angles, 3-4-5 triangles and
// half-angle quaternions (sin 45 = cos 45 = 0.70710678).

#include "ScriptTestSupport.h"

#include <string>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

// near(a, b): numbers, vectors ({1, 2, 3} against a Vector3) and quaternions
// ({1, 2, 3, 4} against {x, y, z, w}) within 1e-5 per component.
const char* const kNear = R"lua(
    local function close(a, b) return math.abs(a - b) <= 1e-5 end
    function near(got, want)
        if type(want) == "number" then return type(got) == "number" and close(got, want) end
        if got == nil then return false end
        local ok = close(got.x, want[1]) and close(got.y, want[2]) and close(got.z, want[3])
        if want[4] then ok = ok and close(got.w, want[4]) end
        return ok
    end
    function show(v)
        if type(v) ~= "table" and type(v) ~= "userdata" then return tostring(v) end
        return string.format("(%.6g, %.6g, %.6g, %s)", v.x, v.y, v.z, tostring(v.w))
    end
    function check(cases)
        for i, c in ipairs(cases) do
            local got = c[1](table.unpack(c[2], 1, c.n or #c[2]))
            assert(near(got, c[3]), "case " .. i .. ": got " .. show(got))
        end
    end
    r = 0.70710678
    pi = math.pi
)lua";

class MathScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_TRUE(RunLua(kNear, "near.lua"));
    }
};

TEST_F(MathScriptFunctions, VectorArithmetic) {
    EXPECT_TRUE(RunLua(R"(
        check({
            {Vector, {}, {0, 0, 0}},
            {Vector, {1, 2}, {1, 2, 0}},
            {Vector, {1, 2, 3}, {1, 2, 3}},
            {Vector, {{x = 4, y = 5, z = 6}}, {4, 5, 6}},
            {Vector, {"7,8,9"}, {7, 8, 9}},
            {VectorAdd, {Vector(1, 2, 3), {x = 4, y = 5, z = 6}}, {5, 7, 9}},
            {VectorSubtract, {Vector(1, 2, 3), Vector(4, 5, 6)}, {-3, -3, -3}},
            {VectorScale, {Vector(1, 2, 3), 2}, {2, 4, 6}},
            {VectorNegate, {Vector(1, -2, 3)}, {-1, 2, -3}},
            {VectorCross, {Vector(1, 0, 0), Vector(0, 1, 0)}, {0, 0, 1}},
            {VectorCross, {Vector(1, 2, 3), Vector(4, 5, 6)}, {-3, 6, -3}},
            {VectorDot, {Vector(1, 2, 3), Vector(4, 5, 6)}, 32},
            {VectorLength, {Vector(3, 4, 0)}, 5},
            {VectorLengthSq, {Vector(3, 4, 0)}, 25},
            {VectorDistance, {Vector(1, 1, 1), Vector(4, 5, 1)}, 5},
            {VectorDistanceSq, {Vector(1, 1, 1), Vector(4, 5, 1)}, 25},
            {VectorNormalize, {Vector(0, 0, 0)}, {0, 0, 0}},
            {VectorNormalize, {Vector(3, 4, 0)}, {0.6, 0.8, 0}},
            {VectorNormalize, {Vector(0, 0, 2), 3}, {0, 0, 3}},
            {VectorSetLength, {Vector(0, 3, 4), 10}, {0, 6, 8}},
            {VectorClamp, {Vector(0, 0, 5), 2}, {0, 0, 2}},
            {VectorClamp, {Vector(0, 0, 1), 4, 2}, {0, 0, 2}},
            {VectorClamp, {Vector(0, 0, 3), 4, 2}, {0, 0, 3}},
            {VectorClamp, {Vector(0, 0, 1), 1, 3}, {0, 0, 3}},
            {VectorClamp, {Vector(0, 0, 5), 1, 3}, {0, 0, 1}},
            {VectorProject, {Vector(1, 1, 0), Vector(2, 0, 0)}, {1, 0, 0}},
            {VectorProject, {Vector(3, 4, 5), Vector(0, 0, -1)}, {0, 0, 5}},
        })
        local tests = {
            {VectorIsFinite, {Vector(1, 2, 3)}, true},
            {VectorIsFinite, {Vector(math.huge, -math.huge, 0)}, true},
            {VectorIsFinite, {Vector(0, 0/0, 0)}, false},
            {VectorIsFinite, {VectorProject(Vector(1, 1, 1), Vector(0, 0, 0))}, false},
            {VectorCompare, {Vector(1, 2, 3), Vector(1, 2, 3.00005)}, true},
            {VectorCompare, {Vector(1, 2, 3), Vector(1, 2, 3.001)}, false},
        }
        for i, c in ipairs(tests) do
            expect_eq(c[1](table.unpack(c[2])), c[3], "test " .. i)
        end
        expect_eq(select("#", Vector(1, 2, 3, 4)), 4, "four arguments come back")
    )", "vector_arithmetic.lua"));
}

TEST_F(MathScriptFunctions, AngleDeltasAreSignedTurnsAboutTheirAxis) {
    EXPECT_TRUE(RunLua(R"(
        check({
            {VectorGetYawDelta, {Vector(0, 0, 1), Vector(1, 0, 0)}, pi / 2},
            {VectorGetYawDelta, {Vector(1, 0, 0), Vector(0, 0, 1)}, -pi / 2},
            {VectorGetYawDelta, {Vector(0, 0, 5), Vector(3, 0, 3)}, pi / 4},
            {VectorGetYawDelta, {Vector(0, 0, 1), Vector(0, 0, -1)}, pi},
            {VectorGetPitchDelta, {Vector(0, 0, 1), Vector(0, 1, 0)}, -pi / 2},
            {VectorGetPitchDelta, {Vector(0, 0, 1), Vector(1, 0, 0)}, 0},
            {VectorGetRollDelta, {Vector(1, 0, 0), Vector(0, 1, 0)}, pi / 2},
            {MathGetEulars, {Vector(1, 0, 0)}, {0, 90, 0}},
            {MathGetEulars, {Vector(0, 2, 0)}, {-90, 0, 0}},
            {MathGetEulars, {Vector(0, 0, -2)}, {0, 180, 0}},
            {MathGetEulars, {Vector(1, 0, 1)}, {0, 45, 0}},
            {MathGetEulars, {Vector(0, 0, 0)}, {0, 0, 0}},
        })
    )", "angle_deltas.lua"));
}

TEST_F(MathScriptFunctions, Quaternions) {
    EXPECT_TRUE(RunLua(R"(
        local yaw90 = {x = 0, y = r, z = 0, w = r}
        local identity = {x = 0, y = 0, z = 0, w = 1}
        check({
            {Quaternion, {}, {0, 0, 0, 1}},
            {Quaternion, {0, 0, 0, 2}, {0, 0, 0, 1}},
            {Quaternion, {1, 1, 1, 1}, {0.5, 0.5, 0.5, 0.5}},
            {Quaternion, {0, 0, 0, 0}, {0, 0, 0, 1}},
            {Quaternion, {Vector(0, 2, 0), pi / 2}, {0, r, 0, r}},
            {Quaternion, {Vector(1, 0, 0)}, {0, r, 0, r}},
            {Quaternion, {Vector(0, 0, 5)}, {0, 0, 0, 1}},
            {Quaternion, {Vector(0, 0, 0)}, {0, 0, 0, 1}},
            {QuaternionComposite, {identity, yaw90}, {0, r, 0, r}},
            {QuaternionComposite, {yaw90, identity}, {0, r, 0, r}},
            {QuaternionComposite, {yaw90, yaw90}, {0, 1, 0, 0}},
            {QuaternionComposite, {{x = r, y = 0, z = 0, w = r}, yaw90}, {0.5, 0.5, 0.5, 0.5}},
            {QuaternionSlerp, {identity, {x = 0, y = 1, z = 0, w = 0}, 0.5}, {0, r, 0, r}},
            {QuaternionSlerp, {identity, {x = 0, y = 0, z = 0, w = -1}, 0.5}, {0, 0, 0, 1}},
            {QuaternionGetForward, {yaw90}, {1, 0, 0}},
            {QuaternionGetForward, {identity}, {0, 0, 1}},
            {QuaternionGetEuler, {yaw90}, {0, pi / 2, 0}},
            {QuaternionGetEuler, {{x = r, y = 0, z = 0, w = r}}, {pi / 2, 0, 0}},
            {QuaternionGetEuler, {{x = 0, y = 0, z = r, w = r}}, {0, 0, pi / 2}},
            {QuaternionGetEuler, {{x = 0, y = 0, z = -r, w = r}}, {0, 0, -pi / 2}},
            {MathRotateAroundAxis, {Vector(1, 0, 0), Vector(0, 1, 0), 90}, {0, 0, -1}},
            {MathRotateAroundAxis, {Vector(0, 1, 0), Vector(0, 0, 1), 90}, {-1, 0, 0}},
            -- a longer axis turns by 2 acos(1 / sqrt(5)), not by 90 degrees
            {MathRotateAroundAxis, {Vector(1, 0, 0), Vector(0, 2, 0), 90}, {-0.6, 0, -0.8}},
        })
        expect_eq(select("#", Quaternion(1, 2, 3)), 3, "three arguments come back")
        expect_eq(type(Quaternion()), "table", "quaternions are tables")
    )", "quaternions.lua"));
}

TEST_F(MathScriptFunctions, RaysAndLines) {
    EXPECT_TRUE(RunLua(R"(
        local up, floor = Vector(0, 1, 0), Vector(0, 1, 0)
        check({
            {MathPointLineDistance, {Vector(0, 1, 0), Vector(0, 0, 0), Vector(5, 0, 0)}, 1},
            {MathPointLineDistance, {Vector(3, 4, 0), Vector(0, 0, -1), Vector(0, 0, 1)}, 5},
            {MathRayPlaneIntersect, {Vector(0, 5, 0), Vector(0, -1, 0), floor, up}, {0, 1, 0}},
            {MathRayPlaneIntersect, {Vector(0, 5, 0), Vector(0, 1, 0), floor, up}, {0, 1, 0}},
            {MathRayPlaneIntersect, {Vector(2, 5, 0), Vector(1, -1, 0), floor, up}, {6, 1, 0}},
            {MathRayPlaneIntersect, {Vector(0, 5, 0), Vector(1, 0, 0), floor, up}, {0, 0, 0}},
        })
        expect_eq(MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(0, -1, 0), floor, up), true)
        expect_eq(MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), floor, up), false)
        local nan = MathPointLineDistance(Vector(1, 1, 1), Vector(0, 0, 0), Vector(0, 0, 0))
        assert(nan ~= nan, "a line through one point gives NaN")
    )", "rays.lua"));
}

// The in-place twins change a Vector3 userdata argument and answer nothing;
// a table argument is read through a copy and stays as it was.
TEST_F(MathScriptFunctions, InPlaceTwinsChangeOnlyAUserdataArgument) {
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {VectorAddInPlace, {1, 2, 3}, {Vector(1, 1, 1)}, {2, 3, 4}},
            {VectorSubtractInPlace, {1, 2, 3}, {Vector(1, 1, 1)}, {0, 1, 2}},
            {VectorCrossInPlace, {1, 0, 0}, {Vector(0, 1, 0)}, {0, 0, 1}},
            {VectorScaleInPlace, {1, 2, 3}, {2}, {2, 4, 6}},
            {VectorNegateInPlace, {1, 2, 3}, {}, {-1, -2, -3}},
            {VectorClampInPlace, {0, 0, 5}, {2}, {0, 0, 2}},
            {VectorNormalizeInPlace, {0, 0, 2}, {3}, {0, 0, 1}},
            {VectorSetLengthInPlace, {0, 3, 4}, {10}, {0, 6, 8}},
        }
        for i, c in ipairs(cases) do
            local v = Vector(c[2][1], c[2][2], c[2][3])
            expect_eq(select("#", c[1](v, table.unpack(c[3]))), 0, "case " .. i .. " answers nothing")
            assert(near(v, c[4]), "case " .. i .. ": userdata now " .. show(v))
            local t = {x = c[2][1], y = c[2][2], z = c[2][3]}
            c[1](t, table.unpack(c[3]))
            assert(near(t, c[2]), "case " .. i .. ": table now " .. show(t))
        end

        local t, v = {}, Vector()
        VectorSet(t, 1, 2, 3)
        VectorSet(v, 4, 5, 6)
        assert(near(t, {1, 2, 3}), "VectorSet fills a table")
        assert(near(v, {4, 5, 6}), "VectorSet fills a userdata")
    )", "in_place.lua"));
}

// Arguments of the wrong kind read as zero, the identity or 0, and each is
// reported once; nothing raises a Lua error.
TEST_F(MathScriptFunctions, WrongArgumentsReadAsNeutralValuesAndAreReported) {
    struct Case {
        const char* expression;
        const char* want;   // Lua value for near()
    };
    const Case cases[] = {
        {"VectorAdd(5, Vector(1, 1, 1))", "{1, 1, 1}"},
        {"VectorAdd(Vector(1, 1, 1))", "{1, 1, 1}"},
        {"VectorScale(Vector(1, 2, 3), 'big')", "{0, 0, 0}"},
        {"VectorLength(true)", "0"},
        {"Vector(1, {})", "{1, 0, 0}"},
        {"Vector(print)", "{0, 0, 0}"},
        {"QuaternionComposite(5, {x = 0, y = r, z = 0, w = r})", "{0, r, 0, r}"},
        {"QuaternionGetForward(5)", "{0, 0, 1}"},
        {"Quaternion(Vector(0, 1, 0), 'half')", "{0, 0, 0, 1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const int before = CountReports(*mpConsole, "ScriptError");
        EXPECT_TRUE(RunLua(std::string("local got = ") + c.expression + "\nassert(near(got, " + c.want +
                           "), 'got ' .. show(got))"));
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - before, 1);
    }
    const int before = CountReports(*mpConsole, "ScriptError");
    EXPECT_TRUE(RunLua("VectorSet(5, 1, 2, 3) VectorAddInPlace(7, Vector(1, 1, 1))"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - before, 2) << "a target that is no vector changes nothing";
}

}  // namespace
