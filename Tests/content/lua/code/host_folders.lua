-- Host folders named by scripts, judged by their real paths: the game's
-- folder (GAME) and the user's (USER, TEMP) may be named, nothing else
-- (OUTSIDE; GAME .. "Link/" leads there, CLIMB climbs there). A folder inside
-- the user's holds data only: no script runs from it, no description is read
-- there. Refusals are reported.
local refused = "refused the folder"

-- Each function with its cases: argument(s), answer.
local function check(name, answer, call)
    if answer then
        expect_no_report("ScriptError", call, name)
    else
        expect_report("ScriptError", refused, call, name)
    end
end

local mounts = {
    -- location name, folder, answer
    {"<Levels>/", GAME .. "Levels/", true},
    {"<Mods>/", USER .. "Mods/", true},
    {"<TempFolder>/", TEMP, true},
    {"<Outside>/", OUTSIDE, false},
    {"<Linked>/", GAME .. "Link/", false},
    {"<BelowLink>/", GAME .. "Link/Missing/", false},
    {"<Climbed>/", CLIMB, false},
    {"<PastMissing>/", GAME .. "Missing/../../../", false},
    {"<HostRoot>/", "/", false},
}
for _, mount in ipairs(mounts) do
    local name, folder, answer = mount[1], mount[2], mount[3]
    check(name, answer, function()
        expect_eq(ResourceCreateConcreteDirectoryLocation(name, folder), answer, name)
    end)
    expect_eq(ResourceExistsLogicalLocation(name), answer, name)
end

-- Scripts run from the game's folders, never from the user's.
expect_eq(dofile(GAME .. "Levels/level.lua"), "level")
expect_report("ScriptError", "may hold data only", function()
    expect_error(function() dofile(USER .. "Mods/mod.lua") end, "may hold data only")
end)

local injections = {
    -- folder, answer
    {GAME .. "Dlc/", true},
    {GAME .. "Made/", true},
    {USER .. "Mods/", true},
    {USER .. "Made/", true},
    {OUTSIDE, false},
    {OUTSIDE .. "New/", false},
    {GAME .. "Link/New/", false},
    {CLIMB, false},
}
for _, injection in ipairs(injections) do
    local folder, answer = injection[1], injection[2]
    check(folder, answer, function()
        expect_eq(ResourceLocationInjectIntoResourceSystem(folder), answer, folder)
    end)
end
-- Every folder injected holds a description; only the game's ran.
expect_eq(#ranFrom, 1, "descriptions run")
expect_eq(ranFrom[1], string.lower(GAME .. "Dlc/"))
