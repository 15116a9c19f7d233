-- The one-at-a-time folder search over the location serving FOLDER: each
-- match once, in name order, then nil; nothing restarts after the end.
local cases = {
    -- mask, folder, names in order
    {"*.txt", FOLDER, {"one.txt", "two.txt"}},
    {"T*", FOLDER, {"tool.lua", "two.txt"}},
    {"*.bin", FOLDER, {}},
    {"*", "/", {}},
    {"*", "/etc/", {}},
    {"*", FOLDER .. "../", {}},
}
for i, case in ipairs(cases) do
    local found = {}
    local name = FileFindFirst(case[1], case[2])
    while name do
        found[#found + 1] = name
        name = FileFindNext(case[1])
    end
    expect_eq(table.concat(found, ","), table.concat(case[3], ","), "case " .. i)
    expect_eq(FileFindNext(case[1]), nil, "case " .. i .. " after the end")
end

-- Another mask ends a running search at once.
expect_eq(FileFindFirst("*.txt", FOLDER), "one.txt")
expect_eq(FileFindNext("*.lua"), nil)
expect_eq(FileFindNext("*.txt"), nil)
-- A new search replaces the running one.
expect_eq(FileFindFirst("*.txt", FOLDER), "one.txt")
expect_eq(FileFindFirst("*.lua", FOLDER), "tool.lua")
expect_eq(FileFindNext("*.lua"), nil)
