-- Arguments of the wrong kind name nothing: nothing is made under the text
-- of a wrong value (the test checks). FOLDER is a real folder.
local cases = {
    -- function, arguments, result count, first result
    {ResourceCreateLogicalLocation, {}, 0, nil},
    {ResourceCreateLogicalLocation, {{}}, 0, nil},
    {ResourceCreateLogicalLocation, {true}, 0, nil},
    {ResourceCreateConcreteDirectoryLocation, {}, 1, false},
    {ResourceCreateConcreteDirectoryLocation, {"<NoPath>/"}, 1, false},
    {ResourceCreateConcreteDirectoryLocation, {{}, FOLDER}, 1, false},
    {ResourceCreateConcreteDirectoryLocation, {"<Table>/", {}}, 1, false},
    {ResourceCreateConcreteArchiveLocation, {}, 0, nil},
    {ResourceSetCreate, {}, 0, nil},
    {ResourceSetCreate, {{}}, 0, nil},
    {ResourceSetCreate, {false, 3}, 0, nil},
    {ResourceExistsLogicalLocation, {}, 1, false},
    {ResourceArchiveIsActive, {}, 1, false},
    {ResourceArchiveSetCacheMode, {}, 0, nil},
    {ResourceLocationInjectIntoResourceSystem, {}, 1, false},
    {ResourceLocationInjectIntoResourceSystem, {{}}, 1, false},
    {ResourceSetDefaultLocation, {}, 0, nil},
}
for i, case in ipairs(cases) do
    local results = table.pack(case[1](table.unpack(case[2])))
    expect_eq(results.n, case[3], "case " .. i .. " result count")
    expect_eq(results[1], case[4], "case " .. i .. " result")
end
expect_eq(#ResourceAchiveFind(), 0)
expect_eq(#ResourceSetGetAll(), 0)
