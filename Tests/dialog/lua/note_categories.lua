-- NoteAddCategory as a game calls it: what it reports for each call. A
-- name is unique without case; a colour that is no table is reported; the
-- registry holds fifty and quietly takes no more.

local function check(label, text, call)
    if text then
        expect_report(label, text, call)
    else
        expect_no_report(label, call)
    end
end

local red = {r = 1, g = 0, b = 0, a = 1}
local green = {r = 0, g = 1, b = 0, a = 1}
local blue = {r = 0, g = 0, b = 1, a = 1}

-- name, colour, the ScriptError it reports, the ScriptOutput it reports
local cases = {
    {"Bug", red, nil, nil},
    {"BUG", green, nil, "a note category of that name exists"},
    {"Plain", 5, "NoteAddCategory: argument 2: Color expected, got number", nil},
}
for _, c in ipairs(cases) do
    local add = function() NoteAddCategory(c[1], c[2]) end
    check("ScriptError", c[3], function() check("ScriptOutput", c[4], add) end)
end

for i = 1, 60 do
    local add = function() NoteAddCategory("Extra " .. i, blue) end
    check("ScriptError", nil, function() check("ScriptOutput", nil, add) end)
end
