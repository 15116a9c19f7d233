-- Run with the lighthouse open (see ShaderScriptFunctionsTest.cpp). The
-- texture functions write "<texture> - <suffix>" on the agent's own set:
-- a text loses only an exact ".d3dtx", a loaded texture loses its own
-- extension, and a name of any length is kept whole.

local keeper = AgentGetProperties("keeper")
local function key(name)
    return PropertyGet(keeper, Symbol(name))
end

-- {label, call, key text, value read back, report made}
local long = string.rep("w", 1500)
local rows = {
    {"the extension dropped", function() ShaderSetMoveU("keeper", "wall.d3dtx", 0.25) end, "wall - Move U", 0.25},
    {"a bare name", function() ShaderSetMoveU("keeper", "wall", 0.5) end, "wall - Move U", 0.5},
    {"another case is another name", function() ShaderSetMoveU("keeper", "wall.D3DTX", 0.75) end,
     "wall.D3DTX - Move U", 0.75},
    {"only .d3dtx goes", function() ShaderSetMoveV("keeper", "wall.tga", 1) end, "wall.tga - Move V", 1},
    {"a loaded texture by Symbol", function() ShaderSetScaleU("keeper", Symbol("stairs.d3dtx"), 2) end,
     "stairs - Scale U", 2},
    {"a missing value is 0", function() ShaderSetScaleV("keeper", "wall") end, "wall - Scale V", 0},
    {"a long name", function() ShaderSetRotate("keeper", long .. ".d3dtx", 3) end, long .. " - Rotate", 3},
    {"hidden", function() ShaderHideTexture("keeper", "wall", true) end, "wall - Visible", false},
    {"shown", function() ShaderHideTexture("keeper", "floor.d3dtx", false) end, "floor - Visible", true},
}
for _, row in ipairs(rows) do
    if row[5] then
        expect_report("ScriptError", row[5], row[2], row[1])
    else
        expect_no_report("ScriptError", row[2], row[1])
    end
    expect_eq(key(row[3]), row[4], row[1])
end
expect_eq(key("wall - Move U"), 0.5, "the other case left wall's key alone")
expect_eq(PropertyExists(keeper, Symbol(string.rep("w", 1024) .. " - Rotate")), false, "not cut short")

-- Without a mesh the key is written all the same; without an agent or a
-- loadable texture nothing is.
ShaderSetMoveU("keeper_ears", "wall", 4)
expect_eq(PropertyGet(AgentGetProperties("keeper_ears"), "wall - Move U"), 4, "an agent without a mesh")
expect_report("ScriptError", "ShaderSetMoveU: no agent is named nobody", function()
    ShaderSetMoveU("nobody", "wall", 5)
end, "no agent")
expect_no_report("ScriptError", function()
    ShaderSetMoveU("keeper", Symbol("no_such_texture.d3dtx"), 5)
    ShaderSetMoveU("keeper", nil, 5)
end, "nothing to write")
expect_eq(PropertyExists(keeper, "no_such_texture - Move U"), false)
expect_eq(PropertyExists(keeper, " - Move U"), false)

-- A NaN is reported and leaves the key as it was: no texture transform and
-- no constant alpha of no number.
local nan = 0 / 0
local refused = {
    -- {call, key text, value kept, report}
    {function() ShaderSetMoveU("keeper", "wall", nan) end, "wall - Move U", 0.5,
     "ShaderSetMoveU: argument 3: NaN is no offset"},
    {function() ShaderSetMoveV("keeper", "wall.tga", nan) end, "wall.tga - Move V", 1,
     "ShaderSetMoveV: argument 3: NaN is no offset"},
    {function() ShaderSetScaleU("keeper", "stairs", nan) end, "stairs - Scale U", 2,
     "ShaderSetScaleU: argument 3: NaN is no scale"},
    {function() ShaderSetScaleV("keeper", "wall", nan) end, "wall - Scale V", 0,
     "ShaderSetScaleV: argument 3: NaN is no scale"},
    {function() ShaderSetRotate("keeper", long, nan) end, long .. " - Rotate", 3,
     "ShaderSetRotate: argument 3: NaN is no rotation"},
    {function() ShaderSetAlphaBuffer("keeper", 0.25); ShaderSetAlphaBuffer("keeper", nan) end,
     "Render Constant Alpha", 0.25, "ShaderSetAlphaBuffer: argument 2: NaN is no alpha"},
}
for _, row in ipairs(refused) do
    expect_report("ScriptError", row[4], row[1], row[2])
    expect_eq(key(row[2]), row[3], row[2])
end
ShaderSetScaleU("keeper", "fresh", nan)
expect_eq(PropertyExists(keeper, "fresh - Scale U"), false, "a NaN makes no key")
