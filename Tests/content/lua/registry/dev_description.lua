-- The dev description made from a base one. FOLDER is the descriptions'
-- folder.
local base = CreateResourceLocationConfiguration("Game")
base.logicalName = "<GameRoot>"
local dev = CreateDevSetDescriptionFromBaseSet(base)
local expected = {
    name = "Game Dev", setName = "Dev", priority = -9999, enableMode = "localization",
    gameDataName = "Dev", gameDataEnableMode = "localization", logicalName = "<GameRoot>",
    localDir = FOLDER, localDirIncludeBase = false,
}
for field, value in pairs(expected) do expect_eq(dev[field], value, field) end
expect_eq(dev.logicalDestination, nil)
expect_eq(dev.localDirExclude, nil)
expect_eq(#dev.localDirIncludeOnly, 1)
expect_eq(dev.localDirIncludeOnly[1], "_dev/")
