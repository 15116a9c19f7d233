-- Arguments the Subtitle functions refuse are reported and change nothing:
-- the lines stay where they are, the callback lists keep what they held
-- and no agent is bound (see SubtitleScriptTest.cpp for make_line and the
-- other helpers).

local heard = {}
function OnLineHeard(id) heard[#heard + 1] = id end
SubtitleSetCreateCallback("OnLineHeard")

local short = make_line("Short.", "Anna", 0, 1)
local long = make_line("A longer line.", "Anna", 0, 1)

-- function, arguments, the report; then nothing may be pending or shown
local refusals = {
    {"LangAdvanceCurrentLine", {"seven"}, "LangAdvanceCurrentLine: argument 1"},
    {"LangAdvanceCurrentLine", {{}}, "LangAdvanceCurrentLine: argument 1"},
    {"SubtitleBindDisplayAgent", {short, {}}, "SubtitleBindDisplayAgent: argument 2"},
    {"SubtitleUnbindDisplayAgent", {short, {}}, "SubtitleUnbindDisplayAgent: argument 2"},
    {"SubtitleSetCreateCallback", {{}}, "SubtitleSetCreateCallback: argument 1"},
    {"SubtitleSetCreateCallback", {true}, "SubtitleSetCreateCallback: argument 1"},
}
for i, c in ipairs(refusals) do
    expect_report("ScriptError", c[3], function() _G[c[1]](table.unpack(c[2], 1, #c[2])) end, "refusal " .. i)
    expect_eq(pending(short) or pending(long), false, "refusal " .. i .. ": nothing moves on")
    expect_eq(#shown(), 0, "refusal " .. i .. ": no agent shows a line")
end
-- A line id that is no number reads as 0, which names no line: nothing is
-- reported, and nothing moves on.
for i, c in ipairs({
    {"SubtitleAdvanceToEnd", {{}}},
    {"SubtitleAdvanceToEnd", {}},
    {"SubtitleBindDisplayAgent", {"first", "Sign"}},
}) do
    expect_no_report("ScriptError", function() _G[c[1]](table.unpack(c[2], 1, #c[2])) end, "no line " .. i)
    expect_eq(pending(short) or pending(long), false, "no line " .. i .. ": nothing moves on")
    expect_eq(#shown(), 0, "no line " .. i .. ": no agent shows a line")
end

-- The create callback set before the refusals still hears the lines.
update_lines()
expect_eq(#heard, 2, "the lines are heard")
expect_eq(heard[1] == short or heard[2] == short, true, "the short line is heard")

-- No name at all empties the list, as the empty name does.
heard = {}
expect_answers({{"SubtitleSetCreateCallback", {}, {}}})
make_line("Unheard.", "Anna", 0, 1)
update_lines()
expect_eq(#heard, 0, "no callback is left")
