-- The Lang functions as a game calls them: lines by id, given as text since
-- script numbers cannot hold every full id (project 64 in bits 31-21, the
-- database in bits 20-12, the local index); the harbour's lines are stored
-- under their local index, the pier's under its full id. The text loses its
-- director's comments unless told to keep them.

-- held while the cases run: a database no one holds may be unloaded
local harbour = Load("harbour.landb")
local pier = Load("pier.landb")
assert(harbour ~= nil and pier ~= nil, "the databases load")

-- id, strip argument (nil: none given), text, prefix
local cases = {
    {"2", nil, "The lamp must burn all night.", ""},
    {2.75, nil, "The lamp must burn all night.", ""},
    {"3", nil, "", ""},
    {"134254593", nil, "The tide turns.", ""},               -- database 9, line 1
    {"134254593", false, "[sighs, beat] The tide turns.", ""},
    {"134254593", true, "The tide turns.", ""},
    {"134254594", nil, "", ""},                              -- database 9, line 2: none
    {"134250497", nil, "", ""},                              -- database 8: not loaded
    {"not a number", nil, "", ""},
    {7.5, nil, "", ""},
}
for _, c in ipairs(cases) do
    local text
    if c[2] == nil then text = LangGetTextFromID(c[1]) else text = LangGetTextFromID(c[1], c[2]) end
    expect_eq(text, c[3], "text of " .. tostring(c[1]))
    expect_eq(LangGetPrefixFromID(c[1]), c[4], "prefix of " .. tostring(c[1]))
end

-- the game language, answered in lower case: a language without a patch set
-- of its name falls back to the default
local languages = {{"German", "english"}, {"ENGLISH", "english"}}
for _, c in ipairs(languages) do
    expect_eq(LangSetCurLanguage(c[1]), nil, "no result")
    expect_eq(LangGetCurLanguage(), c[2], c[1])
end
