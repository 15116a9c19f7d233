-- Arguments of the wrong type: each call is reported under "ScriptError",
-- naming the function and the argument, and answers as before.
local cases = {
    -- function, name, arguments, reported argument, result count, first result
    {FileExists, "FileExists", {}, 1, 1, false},
    {FileExists, "FileExists", {{}}, 1, 1, false},
    {FileExistsGlobal, "FileExistsGlobal", {true}, 1, 1, false},
    {FileFindFirst, "FileFindFirst", {"*"}, 2, 1, nil},
    {FileFindNext, "FileFindNext", {}, 1, 1, nil},
    {FileGetFileName, "FileGetFileName", {nil}, 1, 0, nil},
    {FileGetExtension, "FileGetExtension", {{}}, 1, 0, nil},
    {FileSetExtension, "FileSetExtension", {"a"}, 2, 0, nil},
    {FileStripExtension, "FileStripExtension", {false}, 1, 0, nil},
    {FileDelete, "FileDelete", {{}}, 1, 0, nil},
    {FileCopy, "FileCopy", {"one.txt"}, 2, 0, nil},
}
for i, case in ipairs(cases) do
    local results
    expect_report("ScriptError", case[2] .. ": argument " .. case[4] .. ": string expected", function()
        results = table.pack(case[1](table.unpack(case[3], 1, 2)))
    end, "case " .. i)
    expect_eq(results.n, case[5], "case " .. i .. " result count")
    expect_eq(results[1], case[6], "case " .. i .. " result")
end
