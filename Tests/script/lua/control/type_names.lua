-- `widget` is a described object and `vector` a Vector3, set by the test.
local cases = {
    {nil, "nil"}, {true, "boolean"}, {1, "number"}, {"s", "string"}, {print, "function"},
    {{}, "table"}, {vector, "userdata"}, {coroutine.create(print), "thread"},
    {widget, "ControlTest::Widget", "the normalised type name"},
}
for i, c in ipairs(cases) do
    expect_eq(TypeName(c[1]), c[2], "row " .. i .. " " .. (c[3] or ""))
end
expect_eq(TypeName(), "", "no argument")

local objects = {
    -- value, IsScriptObject, ValidateK3Object
    {widget, true, true},
    {{}, false, false},
    {{__ScriptObject = 1}, false, nil},
    {nil, false, false},
}
for i, c in ipairs(objects) do
    expect_eq(IsScriptObject(c[1]), c[2], "IsScriptObject row " .. i)
    if c[3] ~= nil then expect_eq(ValidateK3Object(c[1]), c[3], "ValidateK3Object row " .. i) end
end
