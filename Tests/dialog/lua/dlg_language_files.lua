-- keeper.dlog, loaded by name, takes its lines from keeper_<language>.landb
-- (see DlgExternalLanguageTest.cpp): the text nodes "greeting" and
-- "tide reply" and the exchange "lamp reply".

local function exchange_line(dialog, node)
    local lines = DlgGetExchangeNodeText(dialog, node, true)
    return lines and lines[1]
end

-- reader, node, English line, German line
local lines = {
    {DlgGetTextNodeText, "greeting", "Evening, keeper.", "Guten Abend, Waerter."},
    {DlgGetTextNodeText, "tide reply", "The tide is turning.", "Die Flut kehrt um."},
    {exchange_line, "lamp reply", "The lamp burns all night.", "Die Lampe brennt die ganze Nacht."},
}
-- There and back: the database let go leaves the lines to the new one.
local languages = {{"english", 3}, {"german", 4}, {"english", 3}}
for step, language in ipairs(languages) do
    set_game_language(language[1])
    for _, line in ipairs(lines) do
        expect_eq(line[1]("keeper.dlog", line[2]), line[language[2]],
                  "step " .. step .. " (" .. language[1] .. "): " .. line[2])
    end
end

