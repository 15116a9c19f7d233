-- Quaternions: construction, composition, slerp and the vectors and angles they give.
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
