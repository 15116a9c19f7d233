-- An archive is active once a set mounts it under "<>"; paths match byte
-- for byte. PACK and OTHER are the paths of "<Pack>/" and "<Other>/".
local cases = {
    -- path, active before the set is enabled, after
    {PACK, false, true},
    {string.upper(PACK), false, false},
    {OTHER, false, false},
    {"elsewhere", false, false},
}
for i, case in ipairs(cases) do
    expect_eq(ResourceArchiveIsActive(case[1]), case[2], "case " .. i .. " before")
end
ResourceSetCreate("Packs")
ResourceSetMapLocation("Packs", "<>", "<Pack>/")
ResourceSetEnable("Packs")
for i, case in ipairs(cases) do
    expect_eq(ResourceArchiveIsActive(case[1]), case[3], "case " .. i .. " after")
end
