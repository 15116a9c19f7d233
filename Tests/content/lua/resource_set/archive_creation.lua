-- Archive locations: a missing holder, a missing file and a taken name are
-- refused with a report; "<Holder>/" holds pack.qbarch.
local cases = {
    -- arguments, report (nil: none), location made after the call
    {{"<Pack>/", "pack.qbarch", "<Nowhere>/"}, "no location holds the archive", false},
    {{"<Pack>/", "missing.qbarch", "<Holder>/"}, "the archive cannot be opened", false},
    {{"<Pack>/", "pack.qbarch", "<Holder>/", "hdd"}, nil, true},
    {{"<Pack>/", "pack.qbarch", "<Holder>/", "mem"}, "the location exists already", true},
}
for i, case in ipairs(cases) do
    local call = function() ResourceCreateConcreteArchiveLocation(table.unpack(case[1])) end
    if case[2] then
        expect_report("ScriptError", "ResourceCreateConcreteArchiveLocation: " .. case[2], call, "case " .. i)
    else
        expect_no_report("ScriptError", call, "case " .. i)
    end
    expect_eq(ResourceExistsLogicalLocation("<Pack>/"), case[3], "case " .. i .. " made")
end
