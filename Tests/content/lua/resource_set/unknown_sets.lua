-- A set name that names no set: each function answers as it promises, and
-- the ones that need the set report it under "ScriptError".
local cases = {
    -- function, name, result count, first result, reported
    {ResourceSetIsSticky, "ResourceSetIsSticky", 0, nil, true},
    {ResourceSetIsBootable, "ResourceSetIsBootable", 0, nil, true},
    {ResourceSetIsDynamic, "ResourceSetIsDynamic", 0, nil, true},
    {ResourceSetEnabled, "ResourceSetEnabled", 1, false, false},
    {ResourceSetExists, "ResourceSetExists", 1, false, false},
    {ResourceSetResourceExists, "ResourceSetResourceExists", 1, true, true},
    {ResourceSetDisable, "ResourceSetDisable", 1, nil, true},
    {ResourceSetResourceGetLocationID, "ResourceSetResourceGetLocationID", 1, nil, true},
    {ResourceSetEnable, "ResourceSetEnable", 0, nil, false},
    {ResourceSetChangePriority, "ResourceSetChangePriority", 0, nil, false},
    {ResourceSetMapLocation, "ResourceSetMapLocation", 0, nil, false},
}
for i, case in ipairs(cases) do
    local results
    local call = function() results = table.pack(case[1]("Nobody", "x.txt", "<>")) end
    if case[5] then
        expect_report("ScriptError", case[2] .. ": no resource set of that name", call, "case " .. i)
    else
        expect_no_report("ScriptError", call, "case " .. i)
    end
    expect_eq(results.n, case[3], "case " .. i .. " result count")
    expect_eq(results[1], case[4], "case " .. i .. " result")
end
