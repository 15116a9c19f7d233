-- Scripts in bundles and archives, by the folder that holds them (FOLDERS:
-- key → host path and location name). Only the game's own archives hold
-- compiled scripts; a bundle is a save; nothing in the user's, temporary or
-- cache folders is code. Every refusal is reported as well as raised.
local dataOnly = "is in a location that may hold data only"
local compiled = "Binary script outside an archive"

for key, folder in pairs(FOLDERS) do
    ResourceCreateConcreteArchiveLocation(folder.location .. "scripts.qbarch/", "scripts.qbarch", folder.location)
end

local function address(key, container, entry)
    local scheme = container == "archive" and "qbarch:" or "bundle:"
    local file = container == "archive" and "scripts.qbarch" or "scripts.bundle"
    return scheme .. FOLDERS[key].path .. file .. "!" .. entry
end

local cases = {
    -- folder, container, entry, refusal (nil: the script runs)
    {"game", "archive", "text.lua", nil},
    {"game", "archive", "binary.lua", nil},
    {"game", "bundle", "text.lua", nil},
    {"game", "bundle", "binary.lua", compiled},
}
for _, key in ipairs({"user", "temp", "cache"}) do
    for _, container in ipairs({"archive", "bundle"}) do
        for _, entry in ipairs({"text.lua", "binary.lua"}) do
            cases[#cases + 1] = {key, container, entry, dataOnly}
        end
    end
end

for _, case in ipairs(cases) do
    local where = table.concat({case[1], case[2], case[3]}, " ")
    local path = address(case[1], case[2], case[3])
    local refusal = case[4]
    if refusal then
        expect_report("ScriptError", refusal, function()
            expect_error(function() dofile(path) end, refusal, where)
        end, where)
    else
        expect_no_report("ScriptError", function() expect_eq(dofile(path), "ran", where) end, where)
    end
end
