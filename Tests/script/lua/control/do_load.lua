-- counts.lua adds one to `runs`; fails.lua sets `partial` and then fails.
local cases = {
    -- name, runs afterwards
    {"counts.lua", 1},
    {"COUNTS.LUA", 2, "names fold case"},
    {"missing.lua", 2},
    {"fails.lua", 2},
    {nil, 2}, {{}, 2}, {7, 2},
}
for i, c in ipairs(cases) do
    expect_eq(select("#", DoLoad(c[1])), 0, "row " .. i)
    expect_eq(runs, c[2], "row " .. i .. " " .. (c[3] or ""))
end
expect_eq(partial, 1, "the failing file ran up to its error")
expect_eq(select("#", DoLoad("counts.lua", "extra")), 0)
expect_eq(runs, 3)
