-- Arguments the Lang, Language and Localization functions cannot read are
-- reported and find nothing, with the databases loaded: an id is a number
-- or a text read as a decimal number; a file or language name is text.

local harbour = Load("harbour.landb")
assert(harbour ~= nil, "the database loads")
LangSetCurLanguage("English")

-- function, arguments, empty answer, the report
local refusals = {
    {"LangGetTextFromID", {{}}, "", "LangGetTextFromID: argument 1"},
    {"LanguageGetTextFromID", {"german.langdb"}, "", "LanguageGetTextFromID: argument 2"},
    {"LanguageGetResource", {"german.langdb", {}}, nil, "LanguageGetResource: argument 2"},
    {"LanguageGetIDFromFile", {"german.langdb", {}}, 0, "LanguageGetIDFromFile: argument 2"},
    {"LanguageGetTextFromFile", {"german.langdb"}, "", "LanguageGetTextFromFile: argument 2"},
    {"LocalizationGetEnabled", {{}}, false, "LocalizationGetEnabled: argument 1"},
    {"LangSetCurLanguage", {{}}, nil, "LangSetCurLanguage: argument 1"},
}
for i, c in ipairs(refusals) do
    local answer
    expect_report("ScriptError", c[4], function() answer = _G[c[1]](table.unpack(c[2], 1, #c[2])) end, "refusal " .. i)
    expect_eq(answer, c[3], "refusal " .. i .. ": the empty answer")
end
expect_eq(LangGetCurLanguage(), "english", "a refused language name changes nothing")

-- A text is read as an unsigned decimal number, quietly: its leading digits
-- (blanks before them skipped), 0 when it has none, which names no line.
expect_answers({
    {"LangGetTextFromID", {"2"}, {"The lamp must burn all night."}},
    {"LangGetTextFromID", {"2 lamps"}, {"The lamp must burn all night."}},
    {"LangGetTextFromID", {" 2"}, {"The lamp must burn all night."}},
    {"LangGetPrefixFromID", {""}, {""}},
    {"LangGetTextFromID", {"lamps"}, {""}},
    {"LanguageGetTextFromID", {"german.langdb", "12th"}, {"Die Lampe brennt."}},
    {"LanguageGetTextFromID", {"german.langdb", "12"}, {"Die Lampe brennt."}},
    {"LanguageGetTextFromID", {"german.langdb", 12.5}, {"Die Lampe brennt."}},
})
