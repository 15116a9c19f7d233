-- Logical and folder locations are made once by name; a taken name answers
-- true and keeps its folder (the test checks). SECOND is a new folder.
local cases = {
    -- step, expected answer
    {function() return ResourceExistsLogicalLocation("<Made>") end, false},
    {function() return ResourceCreateLogicalLocation("<Made>") end, nil},
    {function() return ResourceCreateLogicalLocation("<Made>") end, nil},
    {function() return ResourceExistsLogicalLocation("<Made>") end, true},
    {function() return ResourceCreateConcreteDirectoryLocation("<Taken>/", SECOND) end, true},
    {function() return ResourceCreateConcreteDirectoryLocation("<Second>/", SECOND) end, true},
    {function() return ResourceExistsLogicalLocation("<Second>/") end, true},
}
for i, case in ipairs(cases) do
    expect_eq(case[1](), case[2], "step " .. i)
end
