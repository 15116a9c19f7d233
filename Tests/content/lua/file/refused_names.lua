-- Names that could leave the mounted folders (ABSOLUTE is the bait beside
-- them): every function refuses them with a report, before any look-up.
local refused = {
    ABSOLUTE, "../outside.txt", "<User>/../outside.txt", "..\\outside.txt",
    "C:outside.txt", "..", "one.txt\0/../../outside.txt", "line\nbreak.txt",
    string.rep("a/", 3000) .. "x.txt",
}
local calls = {
    -- label, call of the name, result count, first result
    {"delete", function(name) return FileDelete(name) end, 0, nil},
    {"copy to", function(name) return FileCopy("one.txt", name) end, 0, nil},
    {"copy from", function(name) return FileCopy(name, "stolen.txt") end, 0, nil},
    {"read-only", function(name) return FileMakeReadOnly(name) end, 0, nil},
    {"global", function(name) return FileExistsGlobal(name) end, 1, false},
    {"search", function(name) return FileFindFirst(name, FOLDER) end, 1, nil},
}
for i, name in ipairs(refused) do
    for _, call in ipairs(calls) do
        local label = "name " .. i .. " " .. call[1]
        local results
        expect_report("ScriptError", "refused the resource name", function()
            results = table.pack(call[2](name))
        end, label)
        expect_eq(results.n, call[3], label .. " result count")
        expect_eq(results[1], call[4], label .. " result")
    end
end

-- Only the last part of a path is looked up, and only inside "<>".
local looked = {
    -- path, reported
    {ABSOLUTE, false},
    {"one.txt\0", true},
    {string.rep("b", 5000), false},
}
for i, case in ipairs(looked) do
    local check = function() expect_eq(FileExists(case[1]), false, "exists " .. i) end
    if case[2] then
        expect_report("ScriptError", "refused the resource name", check, "exists " .. i)
    else
        expect_no_report("ScriptError", check, "exists " .. i)
    end
end
