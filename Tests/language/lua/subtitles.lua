-- The Subtitle functions on lines made by the test (see
-- SubtitleScriptTest.cpp for make_line and the other helpers).

local HIDE, SILENT = 4, 16

local events = {}
function OnCreate(id) events[#events + 1] = "create " .. id end
function OnCreateToo(id) events[#events + 1] = "created " .. id end
function OnDestroy(id) events[#events + 1] = "destroy " .. id end
function OnBegin(id) events[#events + 1] = "begin " .. id end
function OnEnd(id) events[#events + 1] = "end " .. id end

local function same_list(got, expected, what)
    expect_eq(#got, #expected, what .. ": count")
    for i = 1, math.max(#got, #expected) do
        expect_eq(got[i], expected[i], what .. ": item " .. i)
    end
end

local plain = make_line("[sighs] Fair winds, go. [beat]", "HARBOURMASTER", 0, 0.5, 8)
local bare = make_line("Just words.", "Anna", 0, 0.25)
local hidden = make_line("Psst.", "Anna", HIDE, 1, 7)
local ended = make_line("Over.", "Zed")
end_line(ended)
local missing = 99

-- function, arguments, results
expect_answers({
    {"SubtitleGetText", {plain}, {"Fair winds, go."}},
    {"SubtitleGetText", {missing}, {""}},
    {"SubtitleGetPrefix", {plain}, {"HARBOURMASTER"}},
    {"SubtitleGetPrefix", {missing}, {""}},
    {"SubtitleGetAgentName", {plain}, {"Harbour Master"}},
    {"SubtitleGetAgentName", {bare}, {""}},
    {"SubtitleGetAgentName", {missing}, {""}},
    {"SubtitleGetTextComments", {plain}, {"sighs, beat"}},
    {"SubtitleGetTextComments", {bare}, {""}},
    {"SubtitleGetTextComments", {missing}, {""}},
    -- Lines played from language resources hold no database entry.
    {"SubtitleGetLangResID", {plain}, {""}},
    {"SubtitleGetLangResID", {missing}, {""}},
    {"SubtitleGetDlgInstanceID", {plain}, {8}},
    {"SubtitleGetDlgInstanceID", {bare}, {n = 1}},
    {"SubtitleGetDlgInstanceID", {missing}, {n = 1}},
    {"SubtitleGetContribution", {plain}, {0.5}},
    {"SubtitleGetContribution", {ended}, {0}},
    {"SubtitleGetContribution", {missing}, {0}},
    {"SubtitleGetLength", {bare}, {4}},
    {"SubtitleGetLength", {ended}, {0}},
    {"SubtitleGetController", {ended}, {n = 1}},
    {"SubtitleGetController", {missing}, {n = 1}},
    -- Ids are numbers truncated toward zero.
    {"SubtitleGetPrefix", {bare + 0.75}, {"Anna"}},
})
expect_eq(type(SubtitleGetController(plain)), "table", "a line's controller")

-- The preference: absent and other types strip, false keeps the text whole.
local strip_cases = {
    {nil, "Fair winds, go."},
    {false, "[sighs] Fair winds, go. [beat]"},
    {3, "Fair winds, go."},
    {true, "Fair winds, go."},
}
for _, case in ipairs(strip_cases) do
    set_strip(case[1])
    expect_eq(SubtitleGetText(plain), case[2], "strip " .. tostring(case[1]))
end

-- A setter replaces what its list held; run 7 and "Hide Subtitles" keep
-- scripts from hearing of a line.
SubtitleSetCreateCallback("OnCreate")
SubtitleSetCreateCallback("OnCreateToo")
SubtitleSetDestroyCallback("OnDestroy")
SubtitleSetBeginSequenceCallback("OnBegin")
SubtitleSetEndSequenceCallback("OnEnd")
local run_hidden = make_line("Quiet.", "Anna", 0, 1, 7)
local silent = make_line("...", "Anna", SILENT, 1)
update_lines()
same_list(events, {"created " .. bare, "created " .. plain}, "shown lines")
events = {}
end_line(plain)
end_line(hidden)
end_line(run_hidden)
end_line(silent)
same_list(events, {"destroy " .. plain}, "ended lines")

-- Advancing: the shortest active line waits for the next update.
local long = make_line("A long line.", "Anna", 0, 1)
expect_eq(pending(bare), false)
AdvanceActiveSubtitles()
expect_eq(pending(bare), true, "the earlier of two equal lines")
expect_eq(pending(long), false)
SubtitleAdvanceToEnd(long)
expect_eq(pending(long), true)
update_lines()
expect_eq(pending(bare) or pending(long), false, "served")
SubtitleAdvanceToEnd(missing)

-- The Lang family's advance: without a run id the shortest showing line,
-- with one the line showing for that run; a run showing nothing is no
-- error.
local run_line = make_line("For the run.", "Anna", 0, 1, 12)
LangAdvanceCurrentLine(12)
expect_eq(pending(run_line), true, "the run's line")
expect_eq(pending(bare), false, "only the run's line")
LangAdvanceCurrentLine(99)
update_lines()
LangAdvanceCurrentLine()
expect_eq(pending(bare), true, "the shortest showing line")
update_lines()

-- Binding: names and agent objects; an agent that does not exist does
-- nothing; unbinding clears the named agent's text only.
SubtitleBindDisplayAgent(bare, "Sign")
SubtitleBindDisplayAgent(bare, "Nobody")
SubtitleBindDisplayAgent(missing, "Board")
SubtitleUnbindDisplayAgent(bare, "Board")
SubtitleUnbindDisplayAgent(bare, "Nobody")
SubtitleBindDisplayAgent(bare, "Board")
same_list(shown(), {"Sign shows", "Board clears", "Sign clears", "Board shows"}, "text objects")
