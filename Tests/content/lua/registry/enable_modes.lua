-- Enable modes give the sets their flags; only constant main sets are
-- enabled, and game-data sets always are.
local modes = {
    -- mode, main set made, dynamic, bootable, sticky, main set enabled
    { "constant", true, false, false, false, true },
    { "bootable", true, true, true, false, false },
    { "localization", true, true, false, true, false },
    { "unknown", false },
}
for _, mode in ipairs(modes) do
    local set = CreateResourceLocationConfiguration("Mode " .. mode[1])
    set.setName = "Main " .. mode[1]
    set.enableMode = mode[1]
    set.gameDataEnableMode = mode[1]
    RegisterResourceLocationConfiguration(set)
end
AssembleResources()
for _, mode in ipairs(modes) do
    local main = "Main " .. mode[1]
    expect_eq(ResourceSetExists(main), mode[2], main)
    if mode[2] then
        expect_eq(ResourceSetIsDynamic(main), mode[3], main .. " dynamic")
        expect_eq(ResourceSetIsBootable(main), mode[4], main .. " bootable")
        expect_eq(ResourceSetIsSticky(main), mode[5], main .. " sticky")
        expect_eq(ResourceSetEnabled(main), mode[6], main .. " enabled")
    end
    -- The game-data set takes the flags of its own mode and is always applied.
    local data = "Mode " .. mode[1] .. " Game Data"
    expect_eq(ResourceSetIsBootable(data), mode[1] == "bootable", data .. " bootable")
    expect_eq(ResourceSetIsSticky(data), mode[1] == "localization", data .. " sticky")
    expect_eq(ResourceSetIsDynamic(data), mode[1] == "bootable" or mode[1] == "localization", data .. " dynamic")
    expect_eq(ResourceSetEnabled(data), true, data .. " enabled")
end
