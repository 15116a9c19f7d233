-- Math tour: a camera that looks at a door, a swinging lamp and a dropped
-- coin, worked with the vector and quaternion functions as a game would.

local M = {}

local function near(a, b) return math.abs(a - b) < 1e-4 end

function M.Tour()
    local checks = require("demo_helpers.lua").Checks("math")
    local expect = checks.expect

    -- The camera at (0, 1.5, -4) turns to face the door at (3, 1.5, 0).
    local camera, door = Vector(0, 1.5, -4), Vector(3, 1.5, 0)
    local toDoor = VectorSubtract(door, camera)
    expect(near(VectorLength(toDoor), 5), "the door is 5 units away")
    local yaw = VectorGetYawDelta(Vector(0, 0, 1), toDoor)
    expect(near(yaw, math.atan2(3, 4)), "the camera turns by atan2(3, 4)")
    local facing = Quaternion(toDoor)
    expect(VectorCompare(QuaternionGetForward(facing), VectorNormalize(toDoor)), "the camera looks at the door")
    local eulers = MathGetEulars(toDoor)
    DemoLog(string.format("The camera turns %.2f degrees to face the door.", eulers.y))

    -- The lamp swings 30 degrees about z, twice, and halfway back.
    local swing = Quaternion(Vector(0, 0, 1), math.rad(30))
    local twice = QuaternionComposite(swing, swing)
    local halfway = QuaternionSlerp({x = 0, y = 0, z = 0, w = 1}, twice, 0.5)
    expect(near(halfway.z, swing.z) and near(halfway.w, swing.w), "halfway through two swings is one swing")
    local arm = MathRotateAroundAxis(Vector(0, -1, 0), Vector(0, 0, 1), 60)
    expect(near(arm.x, math.sin(math.rad(60))), "the lamp's arm swings out")

    -- A coin dropped from (1, 3, 1) lands on the floor y = 0.
    local fall = Vector(0, -1, 0)
    expect(MathDoRayAndPlaneIntersect(Vector(1, 3, 1), fall, Vector(0, 0, 0), Vector(0, 1, 0)), "the coin meets the floor")
    local landing = MathRayPlaneIntersect(Vector(1, 3, 1), fall, Vector(0, 0, 0), Vector(0, 1, 0))
    expect(VectorCompare(landing, Vector(1, 0, 1)), "the coin lands below where it fell")

    -- Walking speed held between 1 and 2 units a frame, in place.
    local step = Vector(0, 0, 5)
    VectorClampInPlace(step, 2, 1)
    expect(near(VectorLength(step), 2), "a long step is cut to 2")

    DemoLog("The lamp swings; a coin falls and lands at " .. tostring(landing) .. ".")
    return checks.held
end

return M
