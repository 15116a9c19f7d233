-- The patch set "Demo" exists; a sub-project is named by the innermost
-- folder of the text, in any case.
local cases = {
    {"Demo", true}, {"demo", true}, {"Projects/Demo/start.lua", true},
    {"Projects\\Demo\\", true}, {"C:\\Games\\Demo/x", true},
    {"Demo/start.lua", true}, {"Other/Demo", false}, {"Other", false}, {"", false}, {nil, false},
}
for i, case in ipairs(cases) do
    expect_eq(GetSubProjectExists(case[1]), case[2], "case " .. i)
end
