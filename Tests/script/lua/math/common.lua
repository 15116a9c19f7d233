-- Helpers of the maths tests. Expected values are worked out by hand from
-- the formulas: axes, right angles, 3-4-5 triangles and half-angle
-- quaternions (sin 45 = cos 45 = 0.70710678).

-- near(a, b): numbers, vectors ({1, 2, 3} against a Vector3) and quaternions
-- ({1, 2, 3, 4} against {x, y, z, w}) within 1e-5 per component.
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
-- sin 45 = cos 45
r = 0.70710678
pi = math.pi
