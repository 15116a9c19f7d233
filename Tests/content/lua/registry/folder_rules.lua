-- Include, exclude and base rules decide whether the folder is mounted.
-- FOLDER is the descriptions' folder, DEV its "_dev/" folder.
local cases = {
    -- name, local folder, include list, exclude list, base included, mounted
    { "Plain", FOLDER, nil, { "_dev/" }, true, true },
    { "DevByDefault", DEV, nil, { "_dev/" }, true, false },
    { "DevIncluded", DEV, { "_DEV/" }, nil, true, true },
    { "NotIncluded", FOLDER, { "other/" }, nil, true, false },
    { "BaseLeftOut", FOLDER, nil, nil, false, false },
}
for _, case in ipairs(cases) do
    local set = CreateResourceLocationConfiguration(case[1])
    set.localDir = case[2]
    set.localDirIncludeOnly = case[3]
    set.localDirExclude = case[4]
    set.localDirIncludeBase = case[5]
    RegisterResourceLocationConfiguration(set)
end
AssembleResources()
for _, case in ipairs(cases) do
    local location = "<" .. case[1] .. ">/"
    expect_eq(ResourceExistsLogicalLocation(location), case[6], location)
    expect_eq(ResourceExistsLogicalLocation("<" .. case[1] .. ">"), true, "logical location of " .. case[1])
end
