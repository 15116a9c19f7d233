-- Two descriptions of one name: the higher description priority wins, else
-- the first; unregistering, unnamed descriptions and registering outside a
-- description file.
local cases = {
    -- first's descriptionPriority, second's, the one kept
    { 0, 0, "first" },
    { 3, 3, "first" },
    { 0, 5, "second" },
    { 5, 0, "first" },
    { -1, nil, "second" },
}
for i, case in ipairs(cases) do
    local name = "Twice" .. i
    local first = CreateResourceLocationConfiguration(name)
    first.descriptionPriority = case[1]
    first.which = "first"
    RegisterResourceLocationConfiguration(first)
    local second = CreateSetDescription(name)
    second.descriptionPriority = case[2]
    second.which = "second"
    RegisterSetDescription(second)
    expect_eq(_resourceRegistry[name].which, case[3], "case " .. i)
end

UnRegisterResourceDescription("Twice1")
expect_eq(_resourceRegistry.Twice1, nil, "unregistered")
RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration(""))
expect_eq(_resourceRegistry[""], nil, "a description without a name")
rawset(_G, "_registerCollections", nil)
RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration("Outside"))
expect_eq(_resourceRegistry.Outside, nil, "registered outside a description file")
