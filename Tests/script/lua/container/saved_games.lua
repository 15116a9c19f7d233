-- Edits of props.List = {1, 2}, where props is the set Lists[i] of the case,
-- made with the case's flags before.
local cases = {
    -- function, arguments after the list (P: the set), flags before, flags after, list after
    {ContainerSetElement, {0, 5, "P"}, 0, SCRIPT_VALUES, "5,2"},
    {ContainerSetElement, {0, 5, "P"}, NEVER_SAVED, NEVER_SAVED, "5,2"},
    {ContainerSetElement, {0, 5}, 0, 0, "5,2"},
    {ContainerRemoveElement, {1, "P"}, 0, SCRIPT_VALUES, "1"},
    {ContainerRemoveElement, {1, "P"}, NEVER_SAVED, NEVER_SAVED, "1"},
    {ContainerRemoveElement, {1}, 0, 0, "1"},
    {ContainerSetElement, {9, 5, "P"}, 0, SCRIPT_VALUES, "1,2"},
}
for i, case in ipairs(cases) do
    local props = Lists[i]
    expect_eq(SetMarks(props), case[3], "flags before " .. i)
    local args = {props.List}
    for _, arg in ipairs(case[2]) do args[#args + 1] = arg == "P" and props or arg end
    case[1](table.unpack(args))
    expect_eq(SetMarks(props), case[4], "flags after " .. i)
    expect_eq(ListContents(props), case[5], "list after " .. i)
end
