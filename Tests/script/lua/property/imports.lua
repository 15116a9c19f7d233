-- Imports into "other" (own key Tag = "other") from "child". Recursing
-- into the source's parents adopts their parents too: base, then mid.
local imports = {
    -- function, filter (nil: none), expected {key = value} (false: absent), parents after
    {PropertyImportKeyValues, nil,
     {Tag = "child", Own = true, Shared = 30, Depth = 2, Speed = 1, Colour = "red"}, "base,mid"},
    {PropertyImportLocalKeyValues, nil,
     {Tag = "child", Own = true, Shared = 30, Depth = false, Speed = false, Colour = false}, ""},
    {PropertyImportLocalKeyValues, "filter",
     {Tag = "other", Own = true, Shared = false, Depth = false}, ""},
    {PropertyImportKeyValues, "filter",
     {Tag = "other", Own = true, Shared = false, Depth = 2, Speed = false}, ""},
    {PropertyImportKeyValues, "nowhere",
     {Tag = "child", Own = true, Shared = 30, Depth = 2, Speed = 1}, "base,mid"},
}
for i, case in ipairs(imports) do
    PropertyClearKeys("other")
    PropertyClearGlobals("other")
    PropertyCreate("other", "Tag", "String", "other")
    PropertyClearKeys("empty")
    PropertyCreate("empty", "Own", "bool")
    PropertyCreate("empty", "Depth", "int")
    if case[2] == nil then case[1]("other", "child") else case[1]("other", "child", case[2] == "filter" and "empty" or case[2]) end
    for key, value in pairs(case[3]) do
        if value == false then
            expect_eq(PropertyExists("other", key, false), false, "import " .. i .. " leaves out " .. key)
        else
            expect_eq(PropertyGet("other", key), value, "import " .. i .. " key " .. key)
        end
    end
    expect_eq(tags(PropertyGetGlobals("other")), case[4], "parents after import " .. i)
end

-- Sets that do not load change nothing.
PropertyClearKeys("other")
PropertyImportKeyValues("other", "nowhere")
PropertyImportKeyValues("nowhere", "child")
expect_eq(PropertyNumKeys("other"), 0)
