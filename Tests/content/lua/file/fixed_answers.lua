-- Fixed answers; the working folder of the process is never changed (the
-- test checks it).
local fixed = {
    -- function, arguments, result count, first result
    {FileSetCWD, {"/"}, 0, nil},
    {FileSetCWD, {".."}, 0, nil},
    {FileClearLastErrorCorruptSaveFile, {}, 0, nil},
    {FileIsLastErrorCorruptSaveFile, {}, 1, false},
    {FileGetHomeDirectory, {}, 1, ""},
}
for i, case in ipairs(fixed) do
    local results = table.pack(case[1](table.unpack(case[2])))
    expect_eq(results.n, case[3], "fixed case " .. i .. " result count")
    expect_eq(results[1], case[4], "fixed case " .. i .. " result")
end
