-- A camera that turns to a door, a swinging lamp and a dropped coin, worked
-- with the vector and quaternion functions as a game would.

local chapter = {}

function chapter.Play()
    -- The camera at (0, 1.5, -4) turns to face the door at (3, 1.5, 0).
    local camera, door = Vector(0, 1.5, -4), Vector(3, 1.5, 0)
    local toDoor = VectorSubtract(door, camera)
    local eulers = MathGetEulars(toDoor)
    DemoLog(string.format("The camera turns %.2f degrees to face the door, %.1f units away.", eulers.y,
                          VectorLength(toDoor)))

    -- The lamp swings 30 degrees about z, twice, and halfway back.
    local swing = Quaternion(Vector(0, 0, 1), math.rad(30))
    local halfway = QuaternionSlerp({x = 0, y = 0, z = 0, w = 1}, QuaternionComposite(swing, swing), 0.5)
    local arm = MathRotateAroundAxis(Vector(0, -1, 0), Vector(0, 0, 1), 60)

    -- A coin dropped from (1, 3, 1) lands on the floor y = 0.
    local landing = MathRayPlaneIntersect(Vector(1, 3, 1), Vector(0, -1, 0), Vector(0, 0, 0), Vector(0, 1, 0))
    DemoLog(string.format("The lamp's arm swings out to x %.2f; a coin falls and lands at %s.", arm.x,
                          tostring(landing)))
end

return chapter
